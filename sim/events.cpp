// Weather, Dave's visits and calls: how the weather changes the snowfall.
#include "sim/events.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/strfmt.h"
#include "sim/format.h"
#include "sim/grid.h"
#include "sim/hand.h"
#include "sim/jobs.h"
#include "sim/money.h"
#include "sim/snowfall.h"

namespace game {

using platform::strfmt;

double _weather_mult(const Run& run) {
  if (run.progress.weather == Weather::Blizzard) return 4.0;
  if (run.progress.weather == Weather::Sunny) return 0.0;
  return 1.0;
}

namespace {

constexpr double DAVE_SPEED = 170.0;  // px/s, walking in and out
constexpr double BUILD_TIME = 1.6;    // s from reaching his spot to the snowman
constexpr double RING_TIME = 6.0;     // s a call rings before it counts as missed
constexpr double RING_EVERY = 1.6;    // s between ring sounds
constexpr double CALL_PAUSE = 3.5;    // s the job stands still while on the phone
constexpr double BLIZZARD_TIME = 8.0;
constexpr double SUNNY_TIME = 10.0;

template <size_t N>
std::string pick_line(World& w, const std::array<std::string_view, N>& lines) {
  return std::string(lines[w.fx_rand.below(uint32_t(N))]);
}

// The snowman: three discs of full-depth snow stacked above the spot at his side.
void build_snowman(Run& run, World& w) {
  const Vec2 p = run.job.dave->pos + Vec2{36, -6};
  _add_circle(run, w, p, 22.0, run.job.grid.depth);
  _add_circle(run, w, p + Vec2{0, -34}, 15.0, run.job.grid.depth);
  _add_circle(run, w, p + Vec2{0, -58}, 10.0, run.job.grid.depth);
}

// Moves Dave towards goal; true once he is there.
bool walk_to(DaveVisit& v, Vec2 goal, double delta) {
  const double step = DAVE_SPEED * delta;
  const Vec2 to_goal = goal - v.pos;
  const double dist = to_goal.length();
  if (dist <= step) return true;
  v.pos += to_goal * (step / dist);
  return false;
}

// Each step of a visit returns the state that follows it; none once he has left.
std::optional<DaveState> walk_in(DaveVisit& v, double delta) {
  if (!walk_to(v, v.target, delta)) return DaveState::In;
  v.pos = v.target;
  v.t = 0.0;
  return DaveState::Build;
}

std::optional<DaveState> build(Run& run, World& w, DaveVisit& v, double delta) {
  v.t += delta;
  // The spray flies from his shovel as if he were scrubbing.
  w.fx.spray(v.pos + Vec2{30, -20});
  run.carry.dug_this_frame += 1;
  if (v.t < BUILD_TIME) return DaveState::Build;
  build_snowman(run, w);
  w.fx.toast("DAVE: " + pick_line(w, content::DAVE_VISIT_END));
  w.fx.sound("trombone");
  run.carry.visits += 1;
  return DaveState::Out;
}

std::optional<DaveState> walk_out(DaveVisit& v, double delta) {
  if (walk_to(v, Vec2{v.exit, v.pos.y}, delta)) return std::nullopt;
  return DaveState::Out;
}

std::optional<DaveState> step_visit(Run& run, World& w, DaveVisit& v, double delta) {
  switch (v.state) {
    case DaveState::In:
      return walk_in(v, delta);
    case DaveState::Build:
      return build(run, w, v, delta);
    case DaveState::Out:
      return walk_out(v, delta);
  }
  return v.state;
}

}  // namespace

void _update_weather(Run& run, World& w, double delta) {
  if (run.progress.weather != Weather::Calm) {
    run.carry.weather_t -= delta;
    if (run.carry.weather_t <= 0.0) {
      run.progress.weather = Weather::Calm;
      w.fx.flakes(1.0);
      w.fx.redraw();
    }
    return;
  }
  // The first two jobs are calm whatever happens.
  if (run.progress.job_idx < 2) return;
  run.progress.weather_cd -= delta;
  if (run.progress.weather_cd > 0.0) return;
  run.progress.weather_cd = run.rand.uniform(60.0, 100.0);
  const double sunny_chance = double(run.progress.bribes) / (double(run.progress.bribes) + 3.0);
  if (run.rand.next_double() < sunny_chance) {
    run.progress.weather = Weather::Sunny;
    run.carry.weather_t = SUNNY_TIME;
    w.fx.flakes(0.0);
    w.fx.toast(std::string(content::SUNNY_LINE));
    w.fx.sound("found");
  } else {
    run.progress.weather = Weather::Blizzard;
    run.carry.weather_t = BLIZZARD_TIME;
    w.fx.flakes(3.0);
    w.fx.toast(std::string(content::BLIZZARD_LINE));
    w.fx.sound("rumble");
    w.fx.buzz(200);
    w.fx.shake(0.3);
  }
  w.fx.redraw();
}

void _update_dave(Run& run, World& w, double delta) {
  if (!run.job.dave) {
    run.job.dave_timer -= delta;
    if (run.job.dave_timer > 0.0) return;
    run.job.dave_timer = run.rand.uniform(60.0, 95.0);
    // He only builds on ground the player has cleared.
    const int i = _find_cell(run, false, std::nullopt, 160.0, 120);
    if (i < 0) return;
    DaveVisit v;
    v.target = game::_cell_pos(i) + Vec2{0, 20};
    v.exit = v.target.x > 360.0 ? -40.0 : 760.0;
    v.pos = Vec2{v.exit, v.target.y};
    v.state = DaveState::In;
    v.t = 0.0;
    run.job.dave = v;
    w.fx.toast("DAVE: " + pick_line(w, content::DAVE_VISIT_START));
    return;
  }
  const std::optional<DaveState> next = step_visit(run, w, *run.job.dave, delta);
  if (next) {
    run.job.dave->state = *next;
  } else {
    run.job.dave.reset();
  }
}

void _update_calls(Run& run, World& w, double delta) {
  if (run.progress.ringing > 0.0) {
    run.progress.ringing -= delta;
    run.carry.ring_beep -= delta;
    if (run.carry.ring_beep <= 0.0) {
      run.carry.ring_beep = RING_EVERY;
      w.fx.sound("ring");
      w.fx.buzz(80);
    }
    if (run.progress.ringing <= 0.0) _decline_call(run, w, false);
    return;
  }
  run.job.call_timer -= delta;
  if (run.job.call_timer > 0.0) return;
  const auto& lines = _job(run).calls;
  run.carry.ring_line =
      lines.empty() ? std::string() : std::string(lines[size_t(run.job.call_idx) % lines.size()]);
  run.job.call_idx += 1;
  run.progress.ringing = RING_TIME;
  run.carry.ring_beep = 0.0;
  w.fx.call_rings();
}

bool _answer_call(Run& run, World& w, bool top) {
  if (run.progress.ringing <= 0.0) return false;
  if (top && _hand_bound(run) && !_hand_take_control(run)) return false;
  run.progress.ringing = 0.0;
  w.fx.call_ends();
  run.progress.on_call = CALL_PAUSE;
  run.carry.digging = false;
  run.progress.declines = 0;
  const double tip = _call_tip(run);
  _earn(run, tip);
  // His words replace whatever toast is up, at the next frame.
  w.fx.toast_now(strfmt("DAVE: %s\n(He tips you %s for listening.)", run.carry.ring_line.c_str(),
                        _fmt(tip).c_str()));
  run.job.call_timer = run.rand.uniform(16.0, 22.0);
  w.fx.sound("cash");
  return true;
}

bool _decline_call(Run& run, World& w, bool top) {
  if (top && _hand_bound(run) && run.progress.ringing > 0.0 && !_hand_take_control(run))
    return false;
  run.progress.ringing = 0.0;
  w.fx.call_ends();
  run.progress.declines += 1;
  w.fx.toast(strfmt("Voicemail from Dave: \"%s\"%s", run.carry.ring_line.c_str(),
                    run.progress.declines >= 2 ? " He'll call back. Soon." : ""));
  run.job.call_timer = std::max(13.0 - 3.0 * run.progress.declines, 5.0);
  return true;
}

}  // namespace game
