// Tools: the tool in effect, its reach, and what a broken or cooling tool says.
#pragma once

#include <string>

#include "sim/run.h"

namespace game {

int _eff_tool(const Run& run);
double _radius(const Run& run);
std::string _tool_down(const Run& run);

}  // namespace game
