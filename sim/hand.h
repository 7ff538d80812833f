// The limits of a hand in a daily run: brush travel, presses on the snow and on controls.
#pragma once

#include <optional>
#include <string>

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

// Only a daily run is limited (and not a test's run made as a forger's client would play it).
inline bool _hand_bound(const Run& run) {
  return !run.day.daily.empty() && !run.hand_limits_off;
}

void _hand_refill(Run& run, double delta);
bool _hand_take_press(Run& run);
bool _hand_take_control(Run& run);
// The end of a stroke from a to b within the travel left (b when it all fits), which it
// spends; a stroke that does not start where the brush is lifts and sets the hand down
// again, a press. Empty when that press is over the limit.
std::optional<Vec2> _hand_stroke_end(Run& run, Vec2 a, Vec2 b);
// A lagging brush moves on toward the pointer; true when it moved.
bool _hand_catch_up(Run& run, World& w);

}  // namespace game
