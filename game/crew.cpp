// The crew of Kyles: the visible ones walking in, picking snowy spots, walking
// there and digging four times; the burning ones running about; the unseen
// ones beyond the twelfth digging at random; and the measured rate that pays
// for the time the game was closed.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "game/game.h"

namespace {

constexpr double CHATTER_EVERY = 9.0;  // seconds between lines of a silent Kyle, on average
constexpr double CHATTER_TIME = 2.6;
constexpr double FINE_TIME = 1.6;
constexpr double WALK_SPEED = 150.0;  // px per second
constexpr double RUN_SPEED = 260.0;
constexpr double PICK_SPREAD = 150.0;
constexpr double RATE_AFTER = 30.0;  // seconds of Kyle time before the measured rate counts

void chatter(Game& g, CrewMember& m, double d) {
  m.bubble_t = std::max(m.bubble_t - d, 0.0);
  if (m.bubble_t > 0.0) return;
  // What a Kyle says changes nothing of the run, so it has a generator of its own.
  if (g.fx_rand.next_double() < d / CHATTER_EVERY) {
    const auto& lines = content::KYLE_CHATTER;
    m.bubble = std::string(lines[g.fx_rand.below(uint32_t(lines.size()))]);
    m.bubble_t = CHATTER_TIME;
  }
}

// Each state's step returns the state the Kyle is in afterwards.
KyleState pick(Game& g, CrewMember& m) {
  int c = _find_cell(g.run, true, m.pos, PICK_SPREAD, 40);
  if (c < 0) c = _find_cell(g.run, true);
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

KyleState dig(Game& g, CrewMember& m, double d) {
  m.phase += 6.0 * d;
  m.t += d;
  if (m.t < 1.0) return KyleState::Dig;
  // The time past the second is dropped, so each dig waits a full second.
  m.t = 0.0;
  m.digs += 1;
  g._kyle_dig_at(m.pos);
  return m.digs >= 4 ? KyleState::Pick : KyleState::Dig;
}

KyleState burn(Game& g, CrewMember& m, double d) {
  m.fire = m.fire.value_or(0.0) - d;
  m.phase += 20.0 * d;
  // Two incommensurate frequencies make the run zigzag instead of loop.
  const Vec2 v{std::cos(0.15 * m.phase), std::sin(0.11 * m.phase)};
  Vec2 p = m.pos + v * (RUN_SPEED * d);
  p.x = std::clamp(p.x, 20.0, 700.0);
  p.y = std::max(p.y, _surface_at(g.run, p.x) - 10.0);
  p.y = std::min(p.y, Game::PLAY_BOTTOM - 10.0);
  m.pos = p;
  if (*m.fire <= 0.0) {
    m.fire = 0.0;
    m.bubble = "I'm fine";
    m.bubble_t = FINE_TIME;
    return KyleState::Pick;
  }
  return KyleState::Fire;
}

KyleState step(Game& g, CrewMember& m, double d) {
  switch (m.state) {
    case KyleState::Pick:
      return pick(g, m);
    case KyleState::Walk:
      return walk(m, d);
    case KyleState::Dig:
      return dig(g, m, d);
    case KyleState::Fire:
      return burn(g, m, d);
  }
  return m.state;
}

}  // namespace

void Game::_update_crew(double delta) {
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
    chatter(*this, m, d);
    m.state = step(*this, m, d);
  }

  // Kyles beyond the visible ones dig once a second each, wherever snow is.
  run.carry.kyle_accum += double(std::max(run.progress.kyles - int(run.job.crew.size()), 0)) * d;
  while (run.carry.kyle_accum >= 1.0) {
    run.carry.kyle_accum -= 1.0;
    const int c = _find_cell(run, true);
    if (c >= 0) _kyle_dig_at(game::_cell_pos(c));
  }

  if (run.progress.kyles > 0) {
    run.progress.kyle_time += d;
    if (run.progress.kyle_time > RATE_AFTER)
      run.progress.kyle_rate = run.progress.kyle_earned / run.progress.kyle_time;
  }
}

void Game::_kyle_dig_at(Vec2 p) {
  const double before = run.progress.cash;
  _clear_circle(p, content::TOOLS[size_t(_kyle_tool(run))].radius, _kyle_amount(run), false);
  run.progress.kyle_earned += run.progress.cash - before;
}
