// Tools: the tool in effect, its reach, and what a broken or cooling tool says.
#pragma once

#include <string>

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

int _eff_tool(const Run& run);
double _radius(const Run& run);
std::string _tool_down(const Run& run);

void _wear(Run& run, World& w, double amount);
// The five quirks, once per bonus step (after the free repair, before the scrub wear).
void _update_tool_quirks(Run& run, World& w, double delta);

}  // namespace game
