// The crew of Kyles: the tool they dig with and how deep each dig goes.
#include "sim/crew.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "platform/core/strfmt.h"
#include "sim/grid.h"
#include "sim/scrub.h"

namespace game {

using platform::strfmt;

int _kyle_tool(const Run& run) {
  if (!run.day.daily.empty() && run.day.daily_setup && run.day.daily_setup->kyle_tool) {
    return std::clamp(*run.day.daily_setup->kyle_tool, 0, int(content::TOOLS.size()) - 1);
  }
  return std::max(run.progress.tool_idx - 1, 0);
}

int _kyle_amount(const Run& run) {
  const double power = content::TOOLS[size_t(_kyle_tool(run))].power;
  const double mult = content::KYLE_RANKS[size_t(std::clamp(run.progress.kyle_rank, 0, 4))].mult;
  return std::max(int(power * 0.06 * mult), 1);
}

namespace {

constexpr double CHATTER_EVERY = 9.0;  // seconds between lines of a silent Kyle, on average
constexpr double CHATTER_TIME = 2.6;
constexpr double FINE_TIME = 1.6;
constexpr double WALK_SPEED = 150.0;  // px per second
constexpr double RUN_SPEED = 260.0;
constexpr double PICK_SPREAD = 150.0;
constexpr double RATE_AFTER = 30.0;  // seconds of Kyle time before the measured rate counts

void chatter(World& w, CrewMember& m, double d) {
  m.bubble_t = std::max(m.bubble_t - d, 0.0);
  if (m.bubble_t > 0.0) return;
  // What a Kyle says changes nothing of the run, so it has a generator of its own.
  if (w.fx_rand.next_double() < d / CHATTER_EVERY) {
    const auto& lines = content::KYLE_CHATTER;
    m.bubble = std::string(lines[w.fx_rand.below(uint32_t(lines.size()))]);
    m.bubble_t = CHATTER_TIME;
  }
}

// Each state's step returns the state the Kyle is in afterwards.
KyleState pick(Run& run, CrewMember& m) {
  int c = _find_cell(run, true, m.pos, PICK_SPREAD, 40);
  if (c < 0) c = _find_cell(run, true);
  if (c < 0) return KyleState::Pick;  // nothing within reach: try again next frame
  m.target = game::_cell_pos(c);
  return KyleState::Walk;
}

KyleState walk(CrewMember& m, double d) {
  m.phase += 12.0 * d;
  const double step = WALK_SPEED * d;
  const Vec2 to = m.target - m.pos;
  const double dist = std::hypot(to.x, to.y);
  if (dist <= step) {
    m.pos = m.target;
    m.t = 0.0;
    m.digs = 0;
    return KyleState::Dig;
  }
  m.pos = m.pos + to * (step / dist);
  return KyleState::Walk;
}

KyleState dig(Run& run, World& w, CrewMember& m, double d) {
  m.phase += 6.0 * d;
  m.t += d;
  if (m.t < 1.0) return KyleState::Dig;
  // The time past the second is dropped, so each dig waits a full second.
  m.t = 0.0;
  m.digs += 1;
  _kyle_dig_at(run, w, m.pos);
  return m.digs >= 4 ? KyleState::Pick : KyleState::Dig;
}

KyleState burn(Run& run, CrewMember& m, double d) {
  m.fire = m.fire.value_or(0.0) - d;
  m.phase += 20.0 * d;
  // Two incommensurate frequencies make the run zigzag instead of loop.
  const Vec2 v{std::cos(0.15 * m.phase), std::sin(0.11 * m.phase)};
  Vec2 p = m.pos + v * (RUN_SPEED * d);
  p.x = std::clamp(p.x, 20.0, 700.0);
  p.y = std::max(p.y, _surface_at(run, p.x) - 10.0);
  p.y = std::min(p.y, PLAY_BOTTOM - 10.0);
  m.pos = p;
  if (*m.fire <= 0.0) {
    m.fire = 0.0;
    m.bubble = "I'm fine";
    m.bubble_t = FINE_TIME;
    return KyleState::Pick;
  }
  return KyleState::Fire;
}

KyleState step(Run& run, World& w, CrewMember& m, double d) {
  switch (m.state) {
    case KyleState::Pick:
      return pick(run, m);
    case KyleState::Walk:
      return walk(m, d);
    case KyleState::Dig:
      return dig(run, w, m, d);
    case KyleState::Fire:
      return burn(run, m, d);
  }
  return m.state;
}

}  // namespace

void _update_crew(Run& run, World& w, double delta) {
  const double d = delta;
  const int visible = std::min(run.progress.kyles, MAX_CREW);
  while (int(run.job.crew.size()) < visible) {
    CrewMember m;
    const double x = run.rand.next_double() < 0.5 ? -30.0 : 750.0;
    m.pos = {x, _surface_at(run, std::clamp(x, 0.0, 719.0)) - 10.0};
    m.target = {0.0, 0.0};
    m.state = KyleState::Pick;
    m.phase = run.rand.uniform(0.0, 2.0 * std::numbers::pi);
    m.cap = CAPS[run.job.crew.size() % 6];
    run.job.crew.push_back(std::move(m));
  }

  for (CrewMember& m : run.job.crew) {
    chatter(w, m, d);
    m.state = step(run, w, m, d);
  }

  // Kyles beyond the visible ones dig once a second each, wherever snow is.
  run.carry.kyle_accum += double(std::max(run.progress.kyles - int(run.job.crew.size()), 0)) * d;
  while (run.carry.kyle_accum >= 1.0) {
    run.carry.kyle_accum -= 1.0;
    const int c = _find_cell(run, true);
    if (c >= 0) _kyle_dig_at(run, w, game::_cell_pos(c));
  }

  if (run.progress.kyles > 0) {
    run.progress.kyle_time += d;
    if (run.progress.kyle_time > RATE_AFTER)
      run.progress.kyle_rate = run.progress.kyle_earned / run.progress.kyle_time;
  }
}

void _kyle_dig_at(Run& run, World& w, Vec2 p) {
  const double before = run.progress.cash;
  _clear_circle(run, w, p, content::TOOLS[size_t(_kyle_tool(run))].radius, _kyle_amount(run),
                false);
  run.progress.kyle_earned += run.progress.cash - before;
}

}  // namespace game
