// Weather, Dave's visits and his phone calls: the blizzards and sunny breaks
// that change the snowfall from the third job on, Dave walking onto the
// mountain to build a snowman on cleared ground, and his calls, which pause
// the job and tip when answered and leave a voicemail when not.
#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include "game/game.h"
#include "platform/core/strfmt.h"

using platform::strfmt;

namespace {

constexpr double DAVE_SPEED = 170.0;  // px/s, walking in and out
constexpr double BUILD_TIME = 1.6;    // s from reaching his spot to the snowman
constexpr double RING_TIME = 6.0;     // s a call rings before it counts as missed
constexpr double RING_EVERY = 1.6;    // s between ring sounds
constexpr double CALL_PAUSE = 3.5;    // s the job stands still while on the phone
constexpr double BLIZZARD_TIME = 8.0;
constexpr double SUNNY_TIME = 10.0;

template <size_t N>
std::string pick_line(Game& g, const std::array<std::string_view, N>& lines) {
  return std::string(lines[g.fx_rand.below(uint32_t(N))]);
}

void show_call_panel(Game& g) {
  if (g.ring_panel) g.ring_panel->show();
}

// The snowman: three discs of full-depth snow stacked above the spot at his side.
void build_snowman(Game& g) {
  const Vec2 p = g.run.job.dave->pos + Vec2{36, -6};
  g._add_circle(p, 22.0, g.run.job.grid.depth);
  g._add_circle(p + Vec2{0, -34}, 15.0, g.run.job.grid.depth);
  g._add_circle(p + Vec2{0, -58}, 10.0, g.run.job.grid.depth);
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

std::optional<DaveState> build(Game& g, DaveVisit& v, double delta) {
  v.t += delta;
  // The spray flies from his shovel as if he were scrubbing.
  g.spray.position = v.pos + Vec2{30, -20};
  g.run.carry.dug_this_frame += 1;
  if (v.t < BUILD_TIME) return DaveState::Build;
  build_snowman(g);
  g._toast("DAVE: " + pick_line(g, content::DAVE_VISIT_END));
  g._sfx("trombone");
  g.run.carry.visits += 1;
  return DaveState::Out;
}

std::optional<DaveState> walk_out(DaveVisit& v, double delta) {
  if (walk_to(v, Vec2{v.exit, v.pos.y}, delta)) return std::nullopt;
  return DaveState::Out;
}

std::optional<DaveState> step_visit(Game& g, DaveVisit& v, double delta) {
  switch (v.state) {
    case DaveState::In:
      return walk_in(v, delta);
    case DaveState::Build:
      return build(g, v, delta);
    case DaveState::Out:
      return walk_out(v, delta);
  }
  return v.state;
}

}  // namespace

void Game::_update_weather(double delta) {
  if (run.progress.weather != Weather::Calm) {
    run.carry.weather_t -= delta;
    if (run.carry.weather_t <= 0.0) {
      run.progress.weather = Weather::Calm;
      flakes.emitting = true;
      flakes.speed_scale = 1.0;
      bg_dirty = true;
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
    flakes.emitting = false;
    _toast(std::string(content::SUNNY_LINE));
    _sfx("found");
  } else {
    run.progress.weather = Weather::Blizzard;
    run.carry.weather_t = BLIZZARD_TIME;
    flakes.emitting = true;
    flakes.speed_scale = 3.0;
    _toast(std::string(content::BLIZZARD_LINE));
    _sfx("rumble");
    _buzz(200);
    shake = 0.3;
  }
  bg_dirty = true;
}

void Game::_update_dave(double delta) {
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
    _toast("DAVE: " + pick_line(*this, content::DAVE_VISIT_START));
    return;
  }
  const std::optional<DaveState> next = step_visit(*this, *run.job.dave, delta);
  if (next) {
    run.job.dave->state = *next;
  } else {
    run.job.dave.reset();
  }
}

void Game::_update_calls(double delta) {
  if (run.progress.ringing > 0.0) {
    run.progress.ringing -= delta;
    run.carry.ring_beep -= delta;
    if (run.carry.ring_beep <= 0.0) {
      run.carry.ring_beep = RING_EVERY;
      _sfx("ring");
      _buzz(80);
    }
    if (run.progress.ringing <= 0.0) _decline_call();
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
  show_call_panel(*this);
}

void Game::_answer_call() {
  if (run.progress.ringing <= 0.0) return;
  InputScope in(*this);
  if (in.top && _hand_bound() && !_hand_take_control()) return;
  if (in.outer) _rec_event(REC_ANSWER);
  run.progress.ringing = 0.0;
  _hide_call_panel();
  run.progress.on_call = CALL_PAUSE;
  run.carry.digging = false;
  run.progress.declines = 0;
  const double tip = _call_tip(run);
  _earn(run, tip);
  // His words replace whatever toast is up, at the next frame.
  toast_queue.insert(toast_queue.begin(),
                     strfmt("DAVE: %s\n(He tips you %s for listening.)",
                            run.carry.ring_line.c_str(), game::_fmt(tip).c_str()));
  toast_time = 0.0;
  run.job.call_timer = run.rand.uniform(16.0, 22.0);
  _sfx("cash");
}

void Game::_decline_call() {
  InputScope in(*this);
  if (in.top && _hand_bound() && run.progress.ringing > 0.0 && !_hand_take_control()) return;
  if (in.outer) _rec_event(REC_DECLINE);
  run.progress.ringing = 0.0;
  _hide_call_panel();
  run.progress.declines += 1;
  _toast(strfmt("Voicemail from Dave: \"%s\"%s", run.carry.ring_line.c_str(),
                run.progress.declines >= 2 ? " He'll call back. Soon." : ""));
  run.job.call_timer = std::max(13.0 - 3.0 * run.progress.declines, 5.0);
}
