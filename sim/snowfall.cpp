// Snow coming back: the snowfall tick that grows snow from the snow already
// there, the discs of snow that the leaf blower, Dave and the avalanche ball
// lay down, the hair dryer's frozen puddles, and the avalanche itself from
// the stress on the summit through the warning to the rolling ball.

#include "sim/snowfall.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "platform/core/strfmt.h"
#include "sim/grid.h"

namespace game {

using platform::strfmt;

namespace {

constexpr double WARN_TIME = 1.6;
constexpr double NEXT_AVALANCHE = 45.0;
constexpr double BALL_START_R = 24.0;
constexpr double BALL_MAX_R = 70.0;
constexpr double BALL_GROWTH = 16.0;  // px of radius per second
constexpr double BALL_SPEED = 300.0;  // px per second
constexpr double REVERSE_CHANCE = 0.3;

// Calls f(i, gx, gy) for every mountain cell of the disc about p, the cells
// whose distance in cells from p's cell is at most radius / 4.
template <typename F>
void for_disc(const Run& run, Vec2 p, double radius, F&& f) {
  const double rc = radius / CELL;
  const double rc2 = rc * rc;
  const int cx = int(p.x / CELL);
  const int cy = int(p.y / CELL);
  const int ri = int(std::ceil(rc));
  const int gy0 = std::max(cy - ri, 0), gy1 = std::min(cy + ri, GH - 1);
  const int gx0 = std::max(cx - ri, 0), gx1 = std::min(cx + ri, GW - 1);
  for (int gy = gy0; gy <= gy1; ++gy) {
    const double y = (gy + 0.5) * CELL;
    if (y >= PLAY_BOTTOM) break;  // the ground never holds snow
    const int dy = gy - cy;
    for (int gx = gx0; gx <= gx1; ++gx) {
      const int dx = gx - cx;
      if (double(dx * dx + dy * dy) > rc2) continue;
      if (y < run.job.grid.surface[size_t(gx)]) continue;  // sky above the mountain
      f(gy * GW + gx);
    }
  }
}

}  // namespace

// Snow grows only from snow: a tick on bare ground away from any snow is
// simply lost, which is what makes scrubbed holes close in from their rims.
void _snowfall_tick(Run& run, World& w) {
  if (run.job.grid.mountain.empty()) return;
  const int i = run.job.grid.mountain[run.rand.below(uint32_t(run.job.grid.mountain.size()))];
  const int32_t s = run.job.grid.snow[size_t(i)];
  if (s <= 0 && !_has_snow_neighbor(run, i)) return;
  const int add = std::min(std::max(run.job.grid.depth / 6, 1), run.job.grid.depth - s);
  if (add <= 0) return;
  run.job.grid.snow[size_t(i)] = s + add;
  run.job.grid.snow_left += add;
  run.carry.u_add += add;
  if (s <= 0) {
    w.fx.paint_around(i);
  } else {
    w.fx.paint(i);
  }
}

int64_t _add_circle(Run& run, World& w, Vec2 c, double r, int amount) {
  int64_t n = 0;
  for_disc(run, c, r, [&](int i) {
    const int32_t s = run.job.grid.snow[size_t(i)];
    const int add = std::min(amount, run.job.grid.depth - s);
    if (add <= 0) return;
    run.job.grid.snow[size_t(i)] = s + add;
    n += add;
    if (s <= 0) {
      w.fx.paint_around(i);
    } else {
      w.fx.paint(i);
    }
  });
  if (n > 0) {
    run.job.grid.snow_left += n;
    run.carry.u_add += n;
  }
  return n;
}

// The puddle only forms on bare ground; snow that is still there keeps its
// kind, so the dryer never turns the player's remaining snow into ice.
int64_t _freeze_puddle(Run& run, World& w, Vec2 c, double r) {
  const int ice = std::max(run.job.grid.depth / 3, 1);
  int64_t n = 0;
  for_disc(run, c, r, [&](int i) {
    if (run.job.grid.snow[size_t(i)] > 0) return;
    run.job.grid.kind[size_t(i)] = ICE;
    run.job.grid.snow[size_t(i)] = ice;
    n += ice;
    w.fx.paint_around(i);
  });
  if (n > 0) {
    run.job.grid.snow_left += n;
    run.carry.u_add += n;
  }
  return n;
}

void _update_avalanche(Run& run, World& w, double delta) {
  // The cooldown runs on through the warning and the roll, so the next
  // avalanche is timed from the start of this one.
  run.job.aval_cd -= delta;
  if (!run.job.ball && run.job.aval_warn <= 0.0 && run.job.stress >= AVAL_STRESS &&
      run.job.aval_cd <= 0.0) {
    run.job.aval_warn = WARN_TIME;
    w.fx.toast("Uh oh. You scrubbed the top too hard.");
    w.fx.sound("rumble");
    w.fx.buzz(300);
  }
  if (run.job.aval_warn > 0.0) {
    run.job.aval_warn -= delta;
    w.fx.shake_at_least(0.15);
    if (run.job.aval_warn <= 0.0) {
      // It rolls down the longer flank unless the mountain surprises.
      double dir = run.job.grid.peak_x > 360.0 ? -1.0 : 1.0;
      if (run.rand.next_double() < REVERSE_CHANCE) dir = -dir;
      run.job.ball =
          AvalancheBall{Vec2{run.job.grid.peak_x, run.job.grid.top_y - 20.0}, dir, BALL_START_R};
      run.job.stress = 0.0;
      run.job.aval_cd = NEXT_AVALANCHE;
      run.carry.avalanches += 1;
      w.fx.buzz(250);
    }
  }
  if (!run.job.ball) return;
  const double r = std::min(run.job.ball->r + BALL_GROWTH * delta, BALL_MAX_R);
  const double x = run.job.ball->pos.x + run.job.ball->dir * BALL_SPEED * delta;
  run.job.ball->r = r;
  run.job.ball->pos = Vec2{x, _surface_at(run, x) - 0.55 * r};
  // Four full depths a second fill every cell the ball passes over; more than
  // one full depth fills a cell no fuller, whatever the length of the frame.
  const double bury = std::min(4.0 * run.job.grid.depth * delta, double(run.job.grid.depth));
  _add_circle(run, w, run.job.ball->pos + Vec2{0.0, 0.6 * r}, 1.1 * r, std::max(int(bury), 1));
  w.fx.shake_at_least(0.12);
  if (x < -100.0 || x > 820.0) run.job.ball.reset();
}

}  // namespace game
