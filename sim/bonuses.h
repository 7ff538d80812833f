// Special snow, the combo, the frenzy, the golden shovel and the hazards buried in the snow.
#pragma once

#include <optional>
#include <string>

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

void _update_bonuses(Run& run, World& w, double delta);
void _check_hazards(Run& run, World& w, Vec2 p, double r);
void _check_gold_pickup(Run& run, World& w, Vec2 p, double r);

}  // namespace game
