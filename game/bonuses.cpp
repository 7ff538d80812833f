// Special snow notices, the scrub combo, the golden-shovel frenzy and buried hazards.
//
// The digs between two frames only count what they removed (player_dug and
// the yellow, gold and ice units); the bonus step of the next frame turns
// those counts into combo, notices and wear, then empties them. The hazard
// test and the shovel pickup run inside every player dig instead, since they
// depend on where the brush is at that moment.
#include <algorithm>

#include "drawing/crude.h"
#include "game/game.h"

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
void repair_countdown(Game& g, double d) {
  if (g.run.progress.tool_hp > 0.0) return;
  g.run.progress.broken_t -= d;
  if (g.run.progress.broken_t <= 0.0) g._repair(true);
}

void combo_and_wear(Game& g, double d) {
  if (g.run.carry.player_dug > 0) {
    g.run.job.combo += d;
    g.run.carry.lift_t = 0.0;
    // The held tool wears even when the teaspoon stands in for it; _wear
    // itself spares the teaspoon and a tool that is already broken.
    if (g.run.job.frenzy <= 0.0) {
      g._wear(d / Game::TOOL_LIFE +
              double(g.run.carry.ice_units) / g.run.job.grid.depth * ICE_WEAR);
    }
  } else {
    g.run.carry.lift_t += d;
    if (g.run.carry.lift_t > COMBO_GRACE) g.run.job.combo = 0.0;
  }
}

void special_snow_notices(Game& g) {
  if (g.run.carry.yellow_units > 0) {
    // Any yellow breaks the combo, even while its notice is still cooling down.
    g.run.job.combo = 0.0;
    if (g.run.carry.yellow_cd <= 0.0) {
      g.run.carry.yellow_cd = YELLOW_NOTICE_CD;
      const size_t line =
          size_t(std::min(g.run.job.yellow_count, int(content::YELLOW_LINES.size()) - 1));
      g._toast(std::string(content::YELLOW_LINES[line]));
      g.run.job.yellow_count += 1;
      g._float_text(g.run.carry.last_pos, "EW! -$", crude::RED);
      g._sfx("squelch");
      g._buzz(60);
    }
  }
  if (g.run.carry.gold_units > 0 && g.run.carry.gold_cd <= 0.0) {
    g.run.carry.gold_cd = GOLD_NOTICE_CD;
    const auto& lines = content::GOLD_LINES;
    g._toast(std::string(lines[g.fx_rand.below(uint32_t(lines.size()))]));
    g._float_text(g.run.carry.last_pos, "GOLD!", crude::YELLOW);
    g._sfx("cash");
  }
}

void golden_shovel(Game& g, double d) {
  if (!g.run.job.gold_drop) {
    g.run.job.drop_timer -= d;
    if (g.run.job.drop_timer > 0.0) return;
    g.run.job.drop_timer = g.run.rand.uniform(40.0, 70.0);
    const double x = g.run.rand.uniform(80.0, 640.0);
    // Just above the top of what the player sees, however the scene is placed; a daily run
    // takes the game's own canvas, so the size of the window never changes when it lands.
    const double top = g.run.day.daily.empty() ? g.base_pos.y : 0.0;
    g.run.job.gold_drop = GoldDrop{Vec2{x, -60.0 - top}, _surface_at(g.run, x) - 20.0, 0.0};
    return;
  }
  GoldDrop& s = *g.run.job.gold_drop;
  s.t += d;
  if (s.pos.y < s.land) s.pos.y = std::min(s.pos.y + SHOVEL_FALL * d, s.land);
  if (s.t > SHOVEL_STAY) {
    g.run.job.gold_drop.reset();
    g._toast("The golden shovel got bored and left.");
  }
}

}  // namespace

void Game::_update_bonuses(double delta) {
  count_down(run.job.frenzy, delta);
  count_down(run.carry.yellow_cd, delta);
  count_down(run.carry.gold_cd, delta);
  repair_countdown(*this, delta);
  _update_tool_quirks(delta);
  combo_and_wear(*this, delta);
  special_snow_notices(*this);
  run.carry.player_dug = 0;
  run.carry.yellow_units = 0;
  run.carry.gold_units = 0;
  run.carry.ice_units = 0;
  golden_shovel(*this, delta);
}

// r is the brush radius in effect; snow on the hazard does not shield it.
void Game::_check_hazards(Vec2 p, double r) {
  const double reach = HAZARD_REACH * r;
  for (PlacedHazard& h : run.job.grid.hazards) {
    if (h.hit) continue;
    const Vec2 a = h.rect.pos, b = h.rect.end();
    const Vec2 near{std::clamp(p.x, a.x, b.x), std::clamp(p.y, a.y, b.y)};
    const Vec2 off = near - p;
    if (off.x * off.x + off.y * off.y > reach * reach) continue;
    h.hit = true;
    _toast(h.msg);
    _sfx("clang");
    _buzz(200);
    shake = 0.45;
    _float_text(h.rect.center(), "CLANG!", crude::RED);
    bg_dirty = true;  // the hazard's name label appears
    if (_eff_tool(run) != 0 && run.job.frenzy <= 0.0) _wear(HAZARD_WEAR);
  }
}

// r is the brush radius in effect; the shovel can be caught falling or landed.
void Game::_check_gold_pickup(Vec2 p, double r) {
  if (!run.job.gold_drop || (p - run.job.gold_drop->pos).length() >= r + SHOVEL_REACH) return;
  run.job.gold_drop.reset();
  run.job.frenzy = FRENZY_TIME;
  _toast(std::string(content::FRENZY_LINE));
  _float_text(p, "FRENZY!", crude::YELLOW);
  _sfx("found");
  _buzz(150);
  _set_tool_fx();
}
