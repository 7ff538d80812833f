// The crew of Kyles: the tool they dig with and how deep each dig goes.
#pragma once

#include <string>

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

int _kyle_tool(const Run& run);
int _kyle_amount(const Run& run);

void _update_crew(Run& run, World& w, double delta);
void _kyle_dig_at(Run& run, World& w, Vec2 p);

}  // namespace game
