// The rules of the run, each subsystem's in its own header: everything the shell
// may ask of the simulation.
#pragma once

#include "sim/bonuses.h"
#include "sim/crew.h"
#include "sim/events.h"
#include "sim/format.h"
#include "sim/grid.h"
#include "sim/hand.h"
#include "sim/jobs.h"
#include "sim/money.h"
#include "sim/run.h"
#include "sim/scrub.h"
#include "sim/snowfall.h"
#include "sim/step.h"
#include "sim/tools.h"
