// Scrubbing: the pointer handlers in scene coordinates, strokes cut into
// digs, the removal of a disc of snow with its pay, fines and repainting
// (shared by the player, the Kyles and the screenshot script), and the check
// that finds buried items once enough snow is off them.

#include "sim/scrub.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "platform/core/strfmt.h"
#include "sim/bonuses.h"
#include "sim/format.h"
#include "sim/hand.h"
#include "sim/money.h"
#include "sim/tools.h"

namespace game {

using platform::strfmt;

bool _frozen(const Run& run) {
  return run.job.job_done || run.progress.on_call > 0.0;
}

void _scrub_press(Run& run, World& w, Vec2 p) {
  run.carry.finger = p;
  const Vec2 b = _brush_from(run, w, run.carry.finger);
  if (_hand_bound(run)) run.day.hand.hand_pos = b;
  run.carry.digging = true;
  run.progress.ever_scrubbed = true;
  run.carry.last_pos = b;
  run.carry.prev_pos = b;
  _dig(run, w, b);
}

void _scrub_motion(Run& run, World& w, Vec2 p) {
  run.carry.finger = p;
  run.carry.last_pos = _stroke(run, w, run.carry.last_pos, _brush_from(run, w, run.carry.finger));
}

// In touch mode the brush rides above the finger so the player can see it;
// the lift fades out near the bottom so the foot of the mountain stays
// reachable.
Vec2 _brush_from(const Run&, const World& w, Vec2 f) {
  if (!w.touch) return f;
  const double room = std::clamp((PLAY_BOTTOM + 80.0 - f.y) / 180.0, 0.0, 1.0);
  return f - Vec2{0.0, THUMB_OFFSET * room};
}

Vec2 _stroke(Run& run, World& w, Vec2 a, Vec2 b) {
  if (_hand_bound(run)) {
    const std::optional<Vec2> end = _hand_stroke_end(run, a, b);
    if (!end) return a;
    b = *end;
  }
  const Vec2 d = b - a;
  const double len = d.length();
  if (len > 1.0) run.carry.blow_dir = d / len;
  const double step = std::max(0.4 * _radius(run), 2.0);
  const int n = std::max(int(std::ceil(len / step)), 1);
  for (int k = 1; k <= n; ++k) _dig(run, w, a + d * (double(k) / n));
  return b;
}

void _dig(Run& run, World& w, Vec2 p) {
  double power = content::TOOLS[size_t(_eff_tool(run))].power;
  if (run.job.frenzy > 0.0) power *= 3.0;
  // Past four full cells every amount takes each cell whole, ice included, so
  // a long frame cannot ask for more than a whole number holds.
  const int amount = std::max(
      int(std::lround(std::min(power * run.carry.frame_delta, 4.0 * run.job.grid.depth))), 1);
  const double r = _radius(run);
  run.carry.player_dig = true;
  const int64_t n = _clear_circle(run, w, p, r, amount, true);
  run.carry.player_dig = false;
  run.carry.dug_this_frame += n;
  run.carry.player_dug += n;
  // Both take the brush radius in effect and apply their own reach to it; a
  // hazard may break the tool, and then the teaspoon's radius is in effect.
  _check_hazards(run, w, p, r);
  _check_gold_pickup(run, w, p, _radius(run));
  if (run.progress.job_idx >= 1 &&
      p.y < run.job.grid.top_y + 0.28 * (PLAY_BOTTOM - run.job.grid.top_y))
    run.job.stress += double(n) / run.job.grid.depth;
}

int64_t _clear_circle(Run& run, World& w, Vec2 c, double radius, int amount, bool once_per_frame) {
  const double rc = radius / CELL;
  const double rc2 = rc * rc;
  const int cx = int(c.x / CELL);
  const int cy = int(c.y / CELL);
  const int ri = int(std::ceil(rc));
  // Every dig within one frame sees the same counter, which is what lets the
  // player's digs take at most one amount per cell and frame.
  const int32_t frame = w.frame();
  const int ice_take = std::max(amount / 3, 1);
  int64_t n = 0, yellow = 0, gold = 0, ice = 0;
  const int gy0 = std::max(cy - ri, 0), gy1 = std::min(cy + ri, GH - 1);
  const int gx0 = std::max(cx - ri, 0), gx1 = std::min(cx + ri, GW - 1);
  for (int gy = gy0; gy <= gy1; ++gy) {
    const int dy = gy - cy;
    const int row = gy * GW;
    for (int gx = gx0; gx <= gx1; ++gx) {
      const int dx = gx - cx;
      if (double(dx * dx + dy * dy) > rc2) continue;
      const int i = row + gx;
      const int32_t s = run.job.grid.snow[size_t(i)];
      if (s <= 0 || (once_per_frame && run.carry.hit_stamp[size_t(i)] == frame)) continue;
      run.carry.hit_stamp[size_t(i)] = frame;
      const SnowKind k = run.job.grid.kind[size_t(i)];
      const int take = std::min<int>(s, k == ICE ? ice_take : amount);
      run.job.grid.snow[size_t(i)] = s - take;
      n += take;
      if (k == YELLOW)
        yellow += take;
      else if (k == GOLD)
        gold += take;
      else if (k == ICE)
        ice += take;
      if (s == take) {
        w.fx.paint_around(i);
      } else {
        w.fx.paint(i);
      }
    }
  }
  if (n <= 0) return 0;
  run.job.grid.snow_left -= n;
  const double unit = _pay(run) / run.job.grid.depth;
  double earned = double(n - yellow + 5 * gold) * unit;
  if (run.carry.player_dig) {
    // The combo multiplies what was earned; the fine is never multiplied.
    earned *= _combo_mult(run);
    const double fine = yellow * unit * 3.0;
    run.carry.penalties += fine;
    earned -= fine;
    run.carry.yellow_units += yellow;
    run.carry.gold_units += gold;
    run.carry.ice_units += ice;
    run.carry.u_you += n;
  } else {
    run.carry.u_kyle += n;
  }
  _earn(run, earned);
  return n;
}

void _check_items(Run& run, World& w) {
  for (BuriedItem& it : run.job.grid.items) {
    if (it.found) continue;
    const Vec2 a = it.rect.pos;
    const Vec2 b = it.rect.end();
    const int gx0 = std::max(int(a.x / CELL), 0), gx1 = std::min(int(b.x / CELL), GW);
    const int gy0 = std::max(int(a.y / CELL), 0), gy1 = std::min(int(b.y / CELL), GH);
    int64_t cells = 0, snowy = 0;
    for (int gy = gy0; gy < gy1; ++gy) {
      for (int gx = gx0; gx < gx1; ++gx) snowy += run.job.grid.snow[size_t(gy * GW + gx)];
    }
    if (gx1 > gx0 && gy1 > gy0) cells = int64_t(gx1 - gx0) * (gy1 - gy0);
    const int64_t total = cells * run.job.grid.depth;
    // snowy / total < 0.3, kept in whole numbers so exactly 30 % never counts.
    if (total <= 0 || snowy * 10 >= total * 3) continue;
    it.found = true;
    const double bonus = it.bonus * _pay(run);
    _earn(run, bonus);
    const bool first = run.career.collection.find(it.name) == run.career.collection.end();
    run.career.collection[it.name] = true;
    const std::string money = game::_fmt(bonus);
    w.fx.toast(platform::strfmt("%s\n%s  (+%s)%s", it.name.c_str(), it.msg.c_str(), money.c_str(),
                                first ? "\nNew in Dave's Lost & Found!" : ""));
    w.fx.float_text(it.rect.center(), "+" + money, Tone::Gain);
    w.fx.shake(0.35);
    w.fx.sound("found");
    w.fx.buzz(70);
    w.fx.redraw();  // the item's label turns yellow
    if (w.selftest) {
      w.fx.print(platform::strfmt("  [%.0fs] found %s", run.job.job_time, it.name.c_str()));
    }
  }
}

}  // namespace game
