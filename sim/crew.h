// The crew of Kyles: the tool they dig with and how deep each dig goes.
#pragma once

#include <string>

#include "sim/run.h"

namespace game {

int _kyle_tool(const Run& run);
int _kyle_amount(const Run& run);

}  // namespace game
