// Tools: the tool in effect, its reach, and what a broken or cooling tool says.
#include "sim/tools.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/core/strfmt.h"
#include "sim/format.h"
#include "sim/snowfall.h"

namespace game {

using platform::strfmt;

int _eff_tool(const Run& run) {
  if (run.progress.tool_hp <= 0.0 || run.progress.sun_cool > 0.0 || run.progress.dragon_break > 0.0)
    return 0;
  return run.progress.tool_idx;
}

double _radius(const Run& run) {
  return content::TOOLS[size_t(_eff_tool(run))].radius;
}

// Why the held tool is not in effect, in the words the HUD and the brush show.
std::string _tool_down(const Run& run) {
  if (run.progress.tool_idx == 0) return "";
  if (run.progress.tool_hp <= 0.0) return "BROKEN";
  if (run.progress.sun_cool > 0.0)
    return platform::strfmt("COOLING %ds", int(std::ceil(run.progress.sun_cool)));
  if (run.progress.dragon_break > 0.0)
    return platform::strfmt("ON BREAK %ds", int(std::ceil(run.progress.dragon_break)));
  return "";
}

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

void blow_back(Run& run, World& w, double d) {
  run.carry.blow_t += d;
  run.carry.blow_acc += run.carry.player_dug;
  if (run.carry.blow_t < BLOW_EVERY) return;
  const double big_r = _radius(run);
  const double r = BLOW_DISC * big_r;
  const double cells = std::numbers::pi * (r / CELL) * (r / CELL);
  const int amt =
      int(std::min(double(run.carry.blow_acc) * BLOW_SHARE / cells, double(run.job.grid.depth)));
  if (amt > 0) {
    _add_circle(run, w, run.carry.last_pos + run.carry.blow_dir * (big_r * BLOW_AHEAD), r,
                std::min(amt, run.job.grid.depth));
    if (w.quirk_told.insert("leaf").second) w.fx.toast(std::string(content::LEAF_LINE));
  }
  run.carry.blow_t = 0.0;
  run.carry.blow_acc = 0;
}

void dry(Run& run, World& w, double d) {
  run.carry.dryer_t += d;
  if (run.carry.dryer_t < PUDDLE_EVERY) return;
  run.carry.dryer_t = 0.0;
  const double x = run.rand.uniform(-PUDDLE_SPREAD, PUDDLE_SPREAD);
  const int64_t froze =
      _freeze_puddle(run, w, run.carry.last_pos + Vec2{x, _radius(run) + PUDDLE_BELOW}, PUDDLE_R);
  if (froze > 0 && w.quirk_told.insert("dryer").second)
    w.fx.toast(std::string(content::DRYER_LINE));
}

void sun(Run& run, World& w, double d, bool scrubbing) {
  if (run.progress.sun_cool > 0.0) {
    run.progress.sun_cool -= d;
    if (run.progress.sun_cool <= 0.0) {
      run.progress.heat = 0.5;
      w.fx.toast(std::string(content::SUN_BACK));
      w.fx.tool_fx();
    }
    return;
  }
  if (_eff_tool(run) == SUN && scrubbing && run.job.frenzy <= 0.0) {
    run.progress.heat += d / SUN_HEAT_TIME;
    if (run.progress.heat < 1.0) return;
    run.progress.heat = 1.0;
    run.progress.sun_cool = SUN_COOL;
    const double fine = run.progress.cash * SUN_FINE;
    run.progress.cash -= fine;
    const std::string money = game::_fmt(fine);
    w.fx.toast(platform::strfmt(content::SUN_OVERHEAT_FMT, money.c_str()));
    w.fx.sound("rumble");
    w.fx.buzz(300);
    w.fx.shake(0.5);
    w.fx.float_text(run.carry.last_pos, "TOO HOT! -" + money, Tone::Loss);
    w.fx.tool_fx();
    return;
  }
  run.progress.heat = std::max(run.progress.heat - d / SUN_FALL, 0.0);
}

void dragon(Run& run, World& w, double d, bool scrubbing) {
  if (run.progress.dragon_break > 0.0) {
    run.progress.dragon_break -= d;
    if (run.progress.dragon_break <= 0.0) {
      run.progress.dragon_work = 0.0;
      w.fx.toast(std::string(content::DRAGON_BACK));
      w.fx.tool_fx();
    }
    return;
  }
  if (_eff_tool(run) != DRAGON || !scrubbing) return;
  run.progress.dragon_work += d;
  if (run.progress.dragon_work < DRAGON_SHIFT) return;
  run.progress.dragon_break = DRAGON_BREAK;
  w.fx.toast(std::string(content::DRAGON_BREAK));
  w.fx.sound("trombone");
  w.fx.tool_fx();
}

void flame(Run& run, World& w, double d) {
  const double r = _radius(run);
  for (CrewMember& m : run.job.crew) {
    if (m.state == KyleState::Fire) continue;
    const Vec2 to = m.pos - run.carry.last_pos;
    if (std::hypot(to.x, to.y) >= r) continue;
    if (run.rand.next_double() >= FIRE_RATE * d) continue;
    m.fire = FIRE_TIME;
    m.state = KyleState::Fire;
    const auto& yells = content::KYLE_FIRE_YELLS;
    m.bubble = std::string(yells[w.fx_rand.below(uint32_t(yells.size()))]);
    m.bubble_t = YELL_TIME;
    if (run.carry.fire_count < 3 || w.fx_rand.next_double() < LATER_FIRE_TOLD) {
      w.fx.toast(std::string(content::KYLE_FIRE[size_t(std::min(run.carry.fire_count, 2))]));
    }
    run.carry.fire_count += 1;
    w.fx.buzz(50);
  }
}

}  // namespace

// Wear goes to the held tool even while the teaspoon stands in for it, so a
// cooling Sun or a resting dragon can still break under the player's hand.
void _wear(Run& run, World& w, double amount) {
  if (run.progress.tool_idx == 0 || run.progress.tool_hp <= 0.0) return;
  run.progress.tool_hp -= amount;
  if (run.progress.tool_hp > 0.0) return;
  run.progress.tool_hp = 0.0;
  run.progress.broken_t = REPAIR_WAIT;
  run.carry.breaks += 1;
  w.fx.toast(std::string(content::BREAK_LINES[size_t(std::clamp(run.progress.tool_idx, 0, 8))]));
  w.fx.sound("trombone");
  w.fx.buzz(300);
  w.fx.shake(0.3);
  w.fx.tool_fx();
}

void _update_tool_quirks(Run& run, World& w, double delta) {
  const double d = delta;
  const bool scrubbing = run.carry.player_dug > 0;
  if (scrubbing && _eff_tool(run) == LEAF) blow_back(run, w, d);
  if (scrubbing && _eff_tool(run) == DRYER) dry(run, w, d);
  sun(run, w, d, scrubbing);
  dragon(run, w, d, scrubbing);
  if (scrubbing && _eff_tool(run) == FLAMER) flame(run, w, d);
}

}  // namespace game
