// The whole widget kit in one include.
#pragma once

#include "ui/containers.h"
#include "ui/controls.h"
#include "ui/root.h"
#include "ui/style.h"
#include "ui/text.h"
#include "ui/text_field.h"
#include "ui/widget.h"
