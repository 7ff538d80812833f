// Special snow notices, the scrub combo, the golden-shovel frenzy and buried hazards.
//
// The digs between two frames only count what they removed (player_dug and
// the yellow, gold and ice units); the bonus step of the next frame turns
// those counts into combo, notices and wear, then empties them. The hazard
// test and the shovel pickup run inside every player dig instead, since they
// depend on where the brush is at that moment.

#include "sim/bonuses.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/core/strfmt.h"
#include "sim/grid.h"
#include "sim/money.h"
#include "sim/tools.h"

namespace game {

using platform::strfmt;

namespace {

// A pause up to this long between scrubbing frames keeps the combo alive.
constexpr double COMBO_GRACE = 0.6;
constexpr double YELLOW_NOTICE_CD = 5.0;
constexpr double GOLD_NOTICE_CD = 12.0;
// Per full cell's depth of ice removed, on top of the time-based wear.
constexpr double ICE_WEAR = 0.0006;
constexpr double HAZARD_WEAR = 0.4;
// Only the inner part of the brush finds a hazard, so a graze at the rim
// does not cost a tool.
constexpr double HAZARD_REACH = 0.6;
constexpr double SHOVEL_FALL = 420.0;  // px per second
constexpr double SHOVEL_STAY = 11.0;   // seconds from showing up to leaving, fall included
constexpr double SHOVEL_REACH = 40.0;  // px beyond the brush radius

void count_down(double& timer, double d) {
  timer = std::max(timer - d, 0.0);
}

// Free repair: a broken tool mends itself after its wait has run out.
void repair_countdown(Run& run, World& w, double d) {
  if (run.progress.tool_hp > 0.0) return;
  run.progress.broken_t -= d;
  if (run.progress.broken_t <= 0.0) _repair(run, w, true);
}

void combo_and_wear(Run& run, World& w, double d) {
  if (run.carry.player_dug > 0) {
    run.job.combo += d;
    run.carry.lift_t = 0.0;
    // The held tool wears even when the teaspoon stands in for it; _wear
    // itself spares the teaspoon and a tool that is already broken.
    if (run.job.frenzy <= 0.0) {
      _wear(run, w, d / TOOL_LIFE + double(run.carry.ice_units) / run.job.grid.depth * ICE_WEAR);
    }
  } else {
    run.carry.lift_t += d;
    if (run.carry.lift_t > COMBO_GRACE) run.job.combo = 0.0;
  }
}

void special_snow_notices(Run& run, World& w) {
  if (run.carry.yellow_units > 0) {
    // Any yellow breaks the combo, even while its notice is still cooling down.
    run.job.combo = 0.0;
    if (run.carry.yellow_cd <= 0.0) {
      run.carry.yellow_cd = YELLOW_NOTICE_CD;
      const size_t line =
          size_t(std::min(run.job.yellow_count, int(content::YELLOW_LINES.size()) - 1));
      w.fx.toast(std::string(content::YELLOW_LINES[line]));
      run.job.yellow_count += 1;
      w.fx.float_text(run.carry.last_pos, "EW! -$", Tone::Loss);
      w.fx.sound("squelch");
      w.fx.buzz(60);
    }
  }
  if (run.carry.gold_units > 0 && run.carry.gold_cd <= 0.0) {
    run.carry.gold_cd = GOLD_NOTICE_CD;
    const auto& lines = content::GOLD_LINES;
    w.fx.toast(std::string(lines[w.fx_rand.below(uint32_t(lines.size()))]));
    w.fx.float_text(run.carry.last_pos, "GOLD!", Tone::Gain);
    w.fx.sound("cash");
  }
}

void golden_shovel(Run& run, World& w, double d) {
  if (!run.job.gold_drop) {
    run.job.drop_timer -= d;
    if (run.job.drop_timer > 0.0) return;
    run.job.drop_timer = run.rand.uniform(40.0, 70.0);
    const double x = run.rand.uniform(80.0, 640.0);
    // Just above the top of what the player sees, however the scene is placed.
    const double top = run.day.daily.empty() ? w.screen_top : 0.0;
    run.job.gold_drop = GoldDrop{Vec2{x, -60.0 - top}, _surface_at(run, x) - 20.0, 0.0};
    return;
  }
  GoldDrop& s = *run.job.gold_drop;
  s.t += d;
  if (s.pos.y < s.land) s.pos.y = std::min(s.pos.y + SHOVEL_FALL * d, s.land);
  if (s.t > SHOVEL_STAY) {
    run.job.gold_drop.reset();
    w.fx.toast("The golden shovel got bored and left.");
  }
}

}  // namespace

void _update_bonuses(Run& run, World& w, double delta) {
  count_down(run.job.frenzy, delta);
  count_down(run.carry.yellow_cd, delta);
  count_down(run.carry.gold_cd, delta);
  repair_countdown(run, w, delta);
  _update_tool_quirks(run, w, delta);
  combo_and_wear(run, w, delta);
  special_snow_notices(run, w);
  run.carry.player_dug = 0;
  run.carry.yellow_units = 0;
  run.carry.gold_units = 0;
  run.carry.ice_units = 0;
  golden_shovel(run, w, delta);
}

// r is the brush radius in effect; snow on the hazard does not shield it.
void _check_hazards(Run& run, World& w, Vec2 p, double r) {
  const double reach = HAZARD_REACH * r;
  for (PlacedHazard& h : run.job.grid.hazards) {
    if (h.hit) continue;
    const Vec2 a = h.rect.pos, b = h.rect.end();
    const Vec2 near{std::clamp(p.x, a.x, b.x), std::clamp(p.y, a.y, b.y)};
    const Vec2 off = near - p;
    if (off.x * off.x + off.y * off.y > reach * reach) continue;
    h.hit = true;
    w.fx.toast(h.msg);
    w.fx.sound("clang");
    w.fx.buzz(200);
    w.fx.shake(0.45);
    w.fx.float_text(h.rect.center(), "CLANG!", Tone::Loss);
    w.fx.redraw();  // the hazard's name label appears
    if (_eff_tool(run) != 0 && run.job.frenzy <= 0.0) _wear(run, w, HAZARD_WEAR);
  }
}

// r is the brush radius in effect; the shovel can be caught falling or landed.
void _check_gold_pickup(Run& run, World& w, Vec2 p, double r) {
  if (!run.job.gold_drop || (p - run.job.gold_drop->pos).length() >= r + SHOVEL_REACH) return;
  run.job.gold_drop.reset();
  run.job.frenzy = FRENZY_TIME;
  w.fx.toast(std::string(content::FRENZY_LINE));
  w.fx.float_text(p, "FRENZY!", Tone::Gain);
  w.fx.sound("found");
  w.fx.buzz(150);
  w.fx.tool_fx();
}

}  // namespace game
