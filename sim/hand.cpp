// The limits of a hand in a daily run: how far the brush may travel and how
// often the player may press, per second of game time. Play outside a daily
// run is never limited.
//
// Why the figures (game.h). The scene is 720 px wide; the smallest it is
// shown is on a phone of 375 points (5.9 cm), 12.3 px to the mm. Scrubbing
// back and forth, a hand turns at most about 8 times a second over at most
// 5 cm, 0.8 m/s: 9,800 px/s on that phone. A flick peaks near 1.3 m/s
// (Android stops counting a fling's speed at 8,000 dp/s, 1.27 m/s) but lasts
// one stroke. A mouse moves the pointer further for the same hand, but only
// in flicks that leave a small window at once. So:
//   - travel: 20,000 px/s sustained, twice the fastest scrubbing on the
//     smallest screen, with 3,000 px to spend at once, twice the scene's
//     diagonal, so that a flick from corner to corner is never cut short;
//   - in one frame the brush travels at most 1,000 px, more than the whole
//     mountain is tall (the self-test bot goes back from its foot to its top
//     in one stroke): a dig takes a whole frame's worth of snow from each cell
//     it touches, so a run in long frames (a record may hold frames of up to a
//     quarter of a second) would otherwise dig far more on every pass than one
//     at 60 frames a second. A flick corner to corner in 90 ms moves the brush
//     under 500 px a frame even at 30 frames a second;
//   - presses on the snow: 30 a second, 10 at once (fingers drum at about 15
//     taps a second at the very most);
//   - control presses that act (a repair, answering the phone): the same.
// Beyond the travel the brush lags behind the pointer and catches up at the
// sustained speed; a press or control press beyond its limit is not acted on.
// The self-test bot sweeps at 1,400 px/s, and the limits never bind it.

#include "sim/hand.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>

#include "platform/core/strfmt.h"
#include "sim/scrub.h"

namespace game {

using platform::strfmt;

namespace {

// Closer than this, a stroke starts where the brush is (points are kept to a
// quarter pixel).
constexpr double SAME_POINT = 0.5;

bool take_one(double& bucket) {
  if (bucket < 1.0) return false;
  bucket -= 1.0;
  return true;
}

}  // namespace

void _hand_refill(Run& run, double delta) {
  run.day.hand.hand_path = std::min(run.day.hand.hand_path + HAND_SPEED * delta, HAND_REACH);
  run.day.hand.hand_frame_path = HAND_FRAME_REACH;
  run.day.hand.hand_presses =
      std::min(run.day.hand.hand_presses + HAND_PRESS_RATE * delta, HAND_PRESS_BURST);
  run.day.hand.hand_controls =
      std::min(run.day.hand.hand_controls + HAND_CONTROL_RATE * delta, HAND_CONTROL_BURST);
}

bool _hand_take_press(Run& run) {
  ++run.day.hand.hand_inputs;
  if (take_one(run.day.hand.hand_presses)) return true;
  ++run.day.hand.hand_limited;
  return false;
}

bool _hand_take_control(Run& run) {
  ++run.day.hand.hand_inputs;
  if (take_one(run.day.hand.hand_controls)) return true;
  ++run.day.hand.hand_limited;
  return false;
}

std::optional<Vec2> _hand_stroke_end(Run& run, Vec2 a, Vec2 b) {
  if (run.day.hand.hand_pos && (a - *run.day.hand.hand_pos).length() > SAME_POINT &&
      !_hand_take_press(run))
    return std::nullopt;
  ++run.day.hand.hand_inputs;
  const Vec2 d = b - a;
  const double len = d.length();
  const double left = std::min(run.day.hand.hand_path, run.day.hand.hand_frame_path);
  Vec2 end = b;
  double spent = len;
  if (len > left) {
    end = a + d * (left / len);
    spent = left;
    ++run.day.hand.hand_limited;
  }
  run.day.hand.hand_path -= spent;
  run.day.hand.hand_frame_path -= spent;
  run.day.hand.hand_pos = end;
  return end;
}

bool _hand_catch_up(Run& run, World& w) {
  if (!run.carry.digging || !run.day.hand.hand_pos ||
      std::min(run.day.hand.hand_path, run.day.hand.hand_frame_path) <= 0.0)
    return false;
  const Vec2 target = _brush_from(run, w, run.carry.finger);
  if ((target - run.carry.last_pos).length() <= SAME_POINT) return false;
  // The catch-up is the run's own doing, not an input: it is neither counted nor recorded.
  const uint64_t inputs = run.day.hand.hand_inputs, limited = run.day.hand.hand_limited;
  run.carry.last_pos = _stroke(run, w, run.carry.last_pos, target);
  run.day.hand.hand_inputs = inputs;
  run.day.hand.hand_limited = limited;
  return true;
}

}  // namespace game
