// The developer modes: the self-playing bot and the screenshot script.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/game.h"
#include "platform/core/strfmt.h"

namespace {

// The finger whose touch-mode brush lands on b: the brush is lifted by the
// full thumb offset up to y 970 and by a shrinking share down to y 1150.
Vec2 finger_below(const Game& g, Vec2 b) {
  if (!g.touch_mode) return b;
  const double full = Game::THUMB_OFFSET;
  const double bottom = Game::PLAY_BOTTOM + 80.0;
  const double span = 180.0;
  if (b.y + full <= bottom - span) return b + Vec2{0.0, full};
  if (b.y >= bottom) return b;
  // b.y = f - full * (bottom - f) / span, solved for f.
  const double f = (b.y * span + full * bottom) / (span + full);
  return Vec2{b.x, f};
}

// Frames 1 to 39: an arch scrubbed from the lower left over the middle to the
// lower right, paid as the player's own, and the first item dug free so the
// next item check finds it.
void scripted_scrub(Game& g) {
  const double t = g.shot_frame / 40.0;
  const Vec2 a{120.0 + 480.0 * t,
               Game::PLAY_BOTTOM - 120.0 - 200.0 * std::sin(std::numbers::pi * t)};
  const int third = g.depth / 3;
  int dug = 0;
  for (int k = 0; k < 6; ++k) {
    g.player_dig = true;
    dug += g._clear_circle(a + Vec2{9.0 * k, 14.0 * k}, 34.0, third, false);
    g.player_dig = false;
  }
  g.player_dug += dug;
  g.dug_this_frame += dug;
  if (!g.items.empty()) {
    const Rect& r = g.items.front().rect;
    g._clear_circle(r.center(), 0.8 * std::max(r.size.x, r.size.y), g.depth, false);
  }
  g.last_pos = a;
  g.spray.position = a;
  g.dug_this_frame = std::max(g.dug_this_frame, 1);
  g.finger = finger_below(g, a);
}

}  // namespace

void Game::_shot_step(double) {
  shot_frame += 1;
  if (shot_event != "hint" && shot_frame >= 1 && shot_frame <= 39) scripted_scrub(*this);
  if (shot_frame == 90) capture_path = shot_path;
}
