// Tool wear, breakage and the quirks of the five odd tools: which tool is in
// effect at any moment, the health of the held one, and the leaf blower's
// blow-back, the hair dryer's ice puddles, the Sun's heat, the dragon's breaks
// and the flamethrower's burning Kyles. The free repair's countdown runs in the
// bonus step (bonuses.cpp) and the repair itself with the purchases (money.cpp).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "drawing/crude.h"
#include "game/game.h"
#include "platform/core/strfmt.h"

namespace {

constexpr double BLOW_EVERY = 0.4;    // seconds of leaf blowing per blow-back
constexpr double BLOW_SHARE = 0.15;   // share of the blown units that comes back
constexpr double BLOW_DISC = 0.7;     // blow-back disc radius, in brush radii
constexpr double BLOW_AHEAD = 1.8;    // distance of its centre ahead of the brush, in brush radii
constexpr double PUDDLE_EVERY = 1.2;  // seconds of drying per puddle
constexpr double PUDDLE_R = 18.0;
constexpr double PUDDLE_BELOW = 24.0;  // below the brush's rim, where melt water runs to
constexpr double PUDDLE_SPREAD = 20.0;
constexpr double SUN_FALL = 10.0;  // seconds for the Sun's heat to fall from 1 to 0
constexpr double SUN_FINE = 0.15;
constexpr double FIRE_RATE = 1.5;  // catches per second for a Kyle in the flame
constexpr double FIRE_TIME = 4.0;
constexpr double YELL_TIME = 2.0;
constexpr double LATER_FIRE_TOLD = 0.3;

void blow_back(Game& g, double d) {
  g.run.carry.blow_t += d;
  g.run.carry.blow_acc += g.run.carry.player_dug;
  if (g.run.carry.blow_t < BLOW_EVERY) return;
  const double big_r = _radius(g.run);
  const double r = BLOW_DISC * big_r;
  const double cells = std::numbers::pi * (r / Game::CELL) * (r / Game::CELL);
  const int amt = int(
      std::min(double(g.run.carry.blow_acc) * BLOW_SHARE / cells, double(g.run.job.grid.depth)));
  if (amt > 0) {
    g._add_circle(g.run.carry.last_pos + g.run.carry.blow_dir * (big_r * BLOW_AHEAD), r,
                  std::min(amt, g.run.job.grid.depth));
    if (g.quirk_told.insert("leaf").second) g._toast(std::string(content::LEAF_LINE));
  }
  g.run.carry.blow_t = 0.0;
  g.run.carry.blow_acc = 0;
}

void dry(Game& g, double d) {
  g.run.carry.dryer_t += d;
  if (g.run.carry.dryer_t < PUDDLE_EVERY) return;
  g.run.carry.dryer_t = 0.0;
  const double x = g.run.rand.uniform(-PUDDLE_SPREAD, PUDDLE_SPREAD);
  const int64_t froze =
      g._freeze_puddle(g.run.carry.last_pos + Vec2{x, _radius(g.run) + PUDDLE_BELOW}, PUDDLE_R);
  if (froze > 0 && g.quirk_told.insert("dryer").second) g._toast(std::string(content::DRYER_LINE));
}

void sun(Game& g, double d, bool scrubbing) {
  if (g.run.progress.sun_cool > 0.0) {
    g.run.progress.sun_cool -= d;
    if (g.run.progress.sun_cool <= 0.0) {
      g.run.progress.heat = 0.5;
      g._toast(std::string(content::SUN_BACK));
      g._set_tool_fx();
    }
    return;
  }
  if (_eff_tool(g.run) == Game::SUN && scrubbing && g.run.job.frenzy <= 0.0) {
    g.run.progress.heat += d / Game::SUN_HEAT_TIME;
    if (g.run.progress.heat < 1.0) return;
    g.run.progress.heat = 1.0;
    g.run.progress.sun_cool = Game::SUN_COOL;
    const double fine = g.run.progress.cash * SUN_FINE;
    g.run.progress.cash -= fine;
    const std::string money = game::_fmt(fine);
    g._toast(platform::strfmt(content::SUN_OVERHEAT_FMT, money.c_str()));
    g._sfx("rumble");
    g._buzz(300);
    g.shake = 0.5;
    g._float_text(g.run.carry.last_pos, "TOO HOT! -" + money, crude::RED);
    g._set_tool_fx();
    return;
  }
  g.run.progress.heat = std::max(g.run.progress.heat - d / SUN_FALL, 0.0);
}

void dragon(Game& g, double d, bool scrubbing) {
  if (g.run.progress.dragon_break > 0.0) {
    g.run.progress.dragon_break -= d;
    if (g.run.progress.dragon_break <= 0.0) {
      g.run.progress.dragon_work = 0.0;
      g._toast(std::string(content::DRAGON_BACK));
      g._set_tool_fx();
    }
    return;
  }
  if (_eff_tool(g.run) != Game::DRAGON || !scrubbing) return;
  g.run.progress.dragon_work += d;
  if (g.run.progress.dragon_work < Game::DRAGON_SHIFT) return;
  g.run.progress.dragon_break = Game::DRAGON_BREAK;
  g._toast(std::string(content::DRAGON_BREAK));
  g._sfx("trombone");
  g._set_tool_fx();
}

void flame(Game& g, double d) {
  const double r = _radius(g.run);
  for (CrewMember& m : g.run.job.crew) {
    if (m.state == KyleState::Fire) continue;
    const Vec2 to = m.pos - g.run.carry.last_pos;
    if (std::hypot(to.x, to.y) >= r) continue;
    if (g.run.rand.next_double() >= FIRE_RATE * d) continue;
    m.fire = FIRE_TIME;
    m.state = KyleState::Fire;
    const auto& yells = content::KYLE_FIRE_YELLS;
    m.bubble = std::string(yells[g.fx_rand.below(uint32_t(yells.size()))]);
    m.bubble_t = YELL_TIME;
    if (g.run.carry.fire_count < 3 || g.fx_rand.next_double() < LATER_FIRE_TOLD) {
      g._toast(std::string(content::KYLE_FIRE[size_t(std::min(g.run.carry.fire_count, 2))]));
    }
    g.run.carry.fire_count += 1;
    g._buzz(50);
  }
}

}  // namespace

// Wear goes to the held tool even while the teaspoon stands in for it, so a
// cooling Sun or a resting dragon can still break under the player's hand.
void Game::_wear(double amount) {
  if (run.progress.tool_idx == 0 || run.progress.tool_hp <= 0.0) return;
  run.progress.tool_hp -= amount;
  if (run.progress.tool_hp > 0.0) return;
  run.progress.tool_hp = 0.0;
  run.progress.broken_t = REPAIR_WAIT;
  run.carry.breaks += 1;
  _toast(std::string(content::BREAK_LINES[size_t(std::clamp(run.progress.tool_idx, 0, 8))]));
  _sfx("trombone");
  _buzz(300);
  shake = 0.3;
  _set_tool_fx();
}

void Game::_update_tool_quirks(double delta) {
  const double d = delta;
  const bool scrubbing = run.carry.player_dug > 0;
  if (scrubbing && _eff_tool(run) == LEAF) blow_back(*this, d);
  if (scrubbing && _eff_tool(run) == DRYER) dry(*this, d);
  sun(*this, d, scrubbing);
  dragon(*this, d, scrubbing);
  if (scrubbing && _eff_tool(run) == FLAMER) flame(*this, d);
}
