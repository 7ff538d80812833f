// Snowfall and avalanches: the snow that falls back, the ball that rolls down, the puddles that
// freeze.
#pragma once

#include <optional>
#include <string>

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

void _snowfall_tick(Run& run, World& w);
int64_t _add_circle(Run& run, World& w, Vec2 c, double r, int amount);
int64_t _freeze_puddle(Run& run, World& w, Vec2 c, double r);
void _update_avalanche(Run& run, World& w, double delta);

}  // namespace game
