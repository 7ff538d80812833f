// The crew of Kyles: their tool and dig amount, how many walk on the mountain,
// where they arrive, the four-dig rhythm at a spot, the burning run, the
// unseen diggers beyond the twelfth and the measured earnings rate.
#include "sim/crew.h"

#include <gtest/gtest.h>

#include <set>

#include "sim/grid.h"
#include "sim/money.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

// Turns a position into a row-by-row cell index. The cast cuts towards zero, so this only holds
// for points on the grid, not for a Kyle waiting at x = -30.
int cell_at(Vec2 p) {
  return int(p.y / game::CELL) * game::GW + int(p.x / game::CELL);
}

// Every mountain cell full of plain snow, so no patch of special snow colours
// what a dig earns.
void plain_mountain(Game& g) {
  for (int i : g.run.job.grid.mountain) {
    g.run.job.grid.snow[size_t(i)] = g.run.job.grid.depth;
    g.run.job.grid.kind[size_t(i)] = SnowKind::PLAIN;
  }
  // The count of snow left is stored apart from the cells, so a refill has to reset it too.
  g.run.job.grid.snow_left = g.run.job.grid.snow_total;
}

// Empties the cells and the count together, leaving the job itself not marked as done.
void bare_mountain(Game& g) {
  for (int i : g.run.job.grid.mountain) g.run.job.grid.snow[size_t(i)] = 0;
  g.run.job.grid.snow_left = 0;
}

constexpr Vec2 MID{360, 900};  // deep inside the first job's mountain

}  // namespace

TEST(CrewTool, FollowsTheHeldToolOrTheDailySetup) {
  TestGame t;
  Game& g = *t.game;
  // Kyles work one tool behind the player, and never below tool 0: held 0 and 1 both give 0, held
  // 8 gives 7.
  const int held_to_kyle[9] = {0, 0, 1, 2, 3, 4, 5, 6, 7};
  for (int tool = 0; tool < 9; ++tool) {
    g.run.progress.tool_idx = tool;
    EXPECT_EQ(_kyle_tool(g.run), held_to_kyle[tool]) << tool;
  }
  // A broken tool leaves the Kyles' tool alone.
  g.run.progress.tool_idx = 5;
  g.run.progress.broken_t = 10.0;
  EXPECT_EQ(_kyle_tool(g.run), 4);
  g.run.progress.broken_t = 0.0;

  const content::DailySetup* spoon = nullptr;
  const content::DailySetup* plain = nullptr;
  for (const auto& s : content::DAILY_SETUPS) {
    if (s.name == "Spoon Army") spoon = &s;
    // Any setup that names no tool for the Kyles will do. Tools below 2 are passed over because
    // there the one-behind rule gives 0, the same as its lower limit.
    if (!s.kyle_tool && s.tool >= 2) plain = &s;
  }
  ASSERT_NE(spoon, nullptr);
  ASSERT_NE(plain, nullptr);
  // With tool 0 in hand the usual rule gives 0, so the 2 expected below can only come from the
  // setup.
  g.run.progress.tool_idx = 0;
  g.run.day.daily_setup = *spoon;
  EXPECT_EQ(_kyle_tool(g.run), 0) << "a setup counts only during a daily run";
  g.run.day.daily = "2025-12-29";
  EXPECT_EQ(_kyle_tool(g.run), 2);
  g.run.day.daily_setup = *plain;
  // A setup without a Kyle tool falls back to the usual rule, one behind the held tool.
  g.run.progress.tool_idx = plain->tool;
  EXPECT_EQ(_kyle_tool(g.run), plain->tool - 1);
}

TEST(CrewTool, DigAmountByToolAndRank) {
  TestGame t;
  Game& g = *t.game;
  // One row per Kyle tool and one column per rank. These are whole snow units taken from a cell by
  // one dig, written out so that a change in the formula or its rounding shows.
  const int table[8][5] = {{7, 9, 12, 15, 21},      {10, 14, 18, 23, 32},     {14, 18, 24, 31, 43},
                           {21, 28, 36, 47, 64},    {28, 37, 48, 63, 86},     {43, 56, 73, 95, 129},
                           {64, 84, 110, 142, 194}, {100, 131, 171, 221, 302}};
  for (int kt = 0; kt < 8; ++kt) {
    // Holding kt + 1 gives the Kyles tool kt, so the loop reaches all eight rows.
    g.run.progress.tool_idx = kt + 1;
    for (int rank = 0; rank < 5; ++rank) {
      g.run.progress.kyle_rank = rank;
      EXPECT_EQ(_kyle_amount(g.run), table[kt][rank]) << "tool " << kt << " rank " << rank;
    }
  }
}

TEST(CrewDig, TakesTheAmountPaysPlainValueAndCountsEarnings) {
  TestGame t;
  Game& g = *t.game;
  plain_mountain(g);
  // What one unit of plain snow is worth: the pay for a full cell divided by its depth.
  const double unit = _pay(g.run) / g.run.job.grid.depth;
  struct Case {
    SnowKind kind;
    double per_unit;  // earnings per unit removed, in units of snow value
  } cases[] = {{SnowKind::PLAIN, 1.0}, {game::GOLD, 6.0}, {game::YELLOW, 0.0}, {game::ICE, 1.0}};
  for (const Case& c : cases) {
    plain_mountain(g);
    const int ci = cell_at(MID);
    // A 9 by 9 patch reaches past the dig's radius of 3 cells, so every cell the dig touches is of
    // the kind under test.
    for (int dy = -4; dy <= 4; ++dy) {
      for (int dx = -4; dx <= 4; ++dx)
        g.run.job.grid.kind[size_t(ci + dy * game::GW + dx)] = c.kind;
    }
    g.run.progress.cash = 5.0;
    g.run.progress.kyle_earned = 0.0;
    // Cleared so that the counters afterwards hold this dig alone.
    g.run.carry.u_kyle = g.run.carry.u_you = 0;
    const int64_t left = g.run.job.grid.snow_left;
    game::_kyle_dig_at(g.run, g.world, MID);
    // The crew is driven directly here and not through t.frames(), so the test has to apply the
    // step's effects itself before looking at the game.
    g._apply_effects();
    // Teaspoon: radius 3 cells, amount 7; ice loses a third of it.
    const int take = c.kind == game::ICE ? 2 : 7;
    EXPECT_EQ(g.run.job.grid.snow[size_t(ci)], g.run.job.grid.depth - take) << int(c.kind);
    const int64_t n = left - g.run.job.grid.snow_left;
    // The cells in reach were full, so each one lost the same amount and the total is a multiple
    // of it.
    EXPECT_EQ(n % take, 0);
    // The units go to the Kyles' counter and not the player's. Yellow snow counts here as well,
    // though it pays nothing.
    EXPECT_EQ(g.run.carry.u_kyle, n);
    EXPECT_EQ(g.run.carry.u_you, 0);
    EXPECT_NEAR(g.run.progress.cash - 5.0, double(n) * unit * c.per_unit, 1e-9) << int(c.kind);
    EXPECT_NEAR(g.run.progress.kyle_earned, g.run.progress.cash - 5.0, 1e-12);
  }
  // Kyles ignore the once-per-frame stamps: a second dig in the same frame takes again.
  plain_mountain(g);
  game::_kyle_dig_at(g.run, g.world, MID);
  g._apply_effects();
  game::_kyle_dig_at(g.run, g.world, MID);
  g._apply_effects();
  // Two digs of 7. With the player's once-per-frame stamps the second would have taken nothing.
  EXPECT_EQ(g.run.job.grid.snow[size_t(cell_at(MID))], g.run.job.grid.depth - 14);
}

TEST(CrewArrivals, AtMostTwelveWalkInFromTheSidesWithCyclingCaps) {
  TestGame t;
  Game& g = *t.game;
  g.run.progress.kyles = 40;
  // One call is enough for everyone to arrive; they do not trickle in over several frames.
  game::_update_crew(g.run, g.world, 1.0 / 60.0);
  g._apply_effects();
  ASSERT_EQ(g.run.job.crew.size(), size_t(game::MAX_CREW));
  std::set<double> sides;
  for (size_t k = 0; k < g.run.job.crew.size(); ++k) {
    const CrewMember& m = g.run.job.crew[k];
    EXPECT_TRUE(m.pos.x == -30.0 || m.pos.x == 750.0) << m.pos.x;
    sides.insert(m.pos.x);
    // Arrivals stand beyond the edge of the mountain, so their height is taken from the nearest
    // column on it, 0 or 719, and set 10 px above the snow.
    EXPECT_EQ(m.pos.y, _surface_at(g.run, m.pos.x < 0 ? 0.0 : 719.0) - 10.0);
    // The caps repeat every six, so the seventh Kyle wears the first cap again.
    EXPECT_EQ(m.cap, game::CAPS[k % 6]) << k;
    EXPECT_GE(m.phase, 0.0);
    EXPECT_LT(m.phase, 2 * 3.14159265358979);
    EXPECT_EQ(m.digs, 0);
    EXPECT_FALSE(m.fire.has_value());
    // The first pick happens on the arrival frame.
    EXPECT_EQ(m.state, KyleState::Walk);
  }
  // All on one side has a chance of 2 / 2^12 = 1 / 2048 if the draws are fair.
  EXPECT_EQ(sides.size(), 2u) << "twelve coin flips all alike is a 1 in 2048 chance";

  t.frames(120);
  EXPECT_EQ(g.run.job.crew.size(), size_t(game::MAX_CREW));

  // A new job sends them off; they all walk in again on its first frame.
  g._start_job(false);
  EXPECT_TRUE(g.run.job.crew.empty());
  g.run.progress.kyles = 5;
  t.frames(1);
  ASSERT_EQ(g.run.job.crew.size(), 5u);
  for (const CrewMember& m : g.run.job.crew) EXPECT_TRUE(m.pos.x == -30.0 || m.pos.x == 750.0);
  // Hiring during a job adds one member at the end, who gets the sixth cap by his place in the
  // list.
  g.run.progress.kyles = 6;
  t.frames(1);
  ASSERT_EQ(g.run.job.crew.size(), 6u);
  EXPECT_EQ(g.run.job.crew[5].cap, game::CAPS[5]);
}

TEST(CrewStates, FourDigsASecondApartThenANewSpot) {
  TestGame t;
  Game& g = *t.game;
  plain_mountain(g);
  g.run.progress.kyles = 1;
  // A step of no time brings the Kyle in without running any of his timers.
  game::_update_crew(g.run, g.world, 0.0);
  g._apply_effects();
  ASSERT_EQ(g.run.job.crew.size(), 1u);
  // A reference into the crew list. It stays good only while the list does not grow, so the number
  // of Kyles must not change from here on.
  CrewMember& m = g.run.job.crew[0];
  m.state = KyleState::Dig;
  m.pos = MID;
  m.t = 0.0;
  m.digs = 0;
  const size_t ci = size_t(cell_at(MID));
  // Steps of 0.4 s: a dig at the third step of each second, the 0.2 s past it dropped.
  for (int step = 1; step <= 12; ++step) {
    game::_update_crew(g.run, g.world, 0.4);
    g._apply_effects();
    // At 0.4, 0.8 and 1.2 s the third step passes one second and digs, then the timer goes back to
    // 0. Twelve steps therefore give four digs and take 28 units from the cell.
    const int digs = step / 3;
    EXPECT_EQ(g.run.job.grid.snow[ci], g.run.job.grid.depth - 7 * digs) << step;
    // The twelfth step is left out because the fourth dig ends the stay, and state, count and
    // timer need no longer follow the rhythm.
    if (step < 12) {
      EXPECT_EQ(m.state, KyleState::Dig) << step;
      EXPECT_EQ(m.digs, digs) << step;
      EXPECT_NEAR(m.t, 0.4 * (step % 3), 1e-9) << step;
    }
  }
  EXPECT_EQ(m.state, KyleState::Pick);
  // Choosing a spot takes one update: Pick turns into Walk with the new target already set.
  game::_update_crew(g.run, g.world, 0.4);
  g._apply_effects();
  EXPECT_EQ(m.state, KyleState::Walk);
  EXPECT_GT(g.run.job.grid.snow[size_t(cell_at(m.target))], 0);
}

TEST(CrewStates, WalkersPickSnowyCellsAndArriveExactly) {
  TestGame t;
  Game& g = *t.game;
  g.run.progress.kyles = 12;
  std::vector<KyleState> before;
  int arrivals = 0, picks = 0;
  for (int f = 0; f < 60 * 20; ++f) {
    before.clear();
    // States are noted before the frame so that each change can be recognised by its old and new
    // state.
    for (const CrewMember& m : g.run.job.crew) before.push_back(m.state);
    t.frames(1);
    for (size_t k = 0; k < g.run.job.crew.size(); ++k) {
      const CrewMember& m = g.run.job.crew[k];
      // Someone who was not in the list before has arrived in this frame and already picked, so he
      // is treated as coming from Pick; his first choice would go uncounted otherwise.
      const KyleState was = k < before.size() ? before[k] : KyleState::Pick;
      if (was == KyleState::Pick && m.state == KyleState::Walk) {
        ++picks;
        EXPECT_GT(g.run.job.grid.snow[size_t(cell_at(m.target))], 0);
        // The target must be exactly the point _cell_pos gives for its cell, not somewhere else
        // within it.
        EXPECT_EQ(m.target, game::_cell_pos(cell_at(m.target)));
      }
      if (was == KyleState::Walk && m.state == KyleState::Dig) {
        ++arrivals;
        // Compared for equality: the last step lands on the target instead of passing it or
        // stopping just short.
        EXPECT_EQ(m.pos, m.target);
      }
    }
    // Nothing more is to be learned once the mountain is cleared, and later frames could change
    // the job.
    if (g.run.job.job_done) break;
  }
  // Twelve Kyles pick at least once each, on their arrival.
  EXPECT_GE(picks, 12);
  EXPECT_GE(arrivals, 12);
}

TEST(CrewStates, ABurningKyleRunsOnTheFaceWithoutDiggingThenIsFine) {
  TestGame t;
  Game& g = *t.game;
  plain_mountain(g);
  g.run.progress.kyles = 1;
  game::_update_crew(g.run, g.world, 0.0);
  g._apply_effects();
  CrewMember& m = g.run.job.crew[0];
  m.state = KyleState::Fire;
  // The burning state and its timer belong together, so both are set by hand.
  m.fire = 4.0;
  m.pos = MID;
  const int64_t left = g.run.job.grid.snow_left;
  int frames = 0;
  // The frame limit keeps a fire that never goes out from hanging the test.
  while (m.state == KyleState::Fire && frames < 1000) {
    game::_update_crew(g.run, g.world, 1.0 / 60.0);
    g._apply_effects();
    ++frames;
    EXPECT_GE(m.pos.x, 20.0);
    EXPECT_LE(m.pos.x, 700.0);
    EXPECT_GE(m.pos.y, _surface_at(g.run, m.pos.x) - 10.0);
    EXPECT_LE(m.pos.y, 1060.0);
  }
  // 4 s at 60 frames a second is 240; one frame either way allows for rounding in the repeated
  // subtraction.
  EXPECT_NEAR(frames, 240, 1);
  EXPECT_EQ(g.run.job.grid.snow_left, left);
  EXPECT_EQ(m.state, KyleState::Pick);
  // The fire time is optional, and this comparison holds only if it has a value: it ends at 0.0,
  // not empty.
  EXPECT_EQ(m.fire, 0.0);
  EXPECT_EQ(m.bubble, "I'm fine");
  EXPECT_EQ(m.bubble_t, 1.6);
}

TEST(CrewUnseen, OnlyKylesBeyondTwelveDigUnseenOncePerSecond) {
  // Twelve is the last count with nobody unseen and thirteen the first with one, so the pair pins
  // the limit from both sides.
  for (int kyles : {12, 13}) {
    TestGame t;
    Game& g = *t.game;
    plain_mountain(g);
    g.run.progress.kyles = kyles;
    const int64_t left = g.run.job.grid.snow_left;
    // Visible Kyles need a walk and a full second at a spot before their first dig.
    game::_update_crew(g.run, g.world, 0.3);
    g._apply_effects();
    game::_update_crew(g.run, g.world, 0.3);
    g._apply_effects();
    game::_update_crew(g.run, g.world, 0.3);
    g._apply_effects();
    EXPECT_EQ(g.run.job.grid.snow_left, left) << kyles;
    // The unseen diggers share one running total that grows by dt for each of them: three steps of
    // 0.3 give 0.9 for one digger, still short of a dig.
    EXPECT_NEAR(g.run.carry.kyle_accum, 0.9 * (kyles - 12), 1e-9);
    // The total reaches 1.2: one dig is taken out and 0.2 stays.
    game::_update_crew(g.run, g.world, 0.3);
    g._apply_effects();
    if (kyles == 12) {
      EXPECT_EQ(g.run.job.grid.snow_left, left);
      EXPECT_EQ(g.run.carry.kyle_accum, 0.0);
    } else {
      const int64_t n = left - g.run.job.grid.snow_left;
      EXPECT_GT(n, 0);
      // A disc of radius 3 holds 29 cells. Fewer may be hit where it reaches past the mountain, so
      // 7 * 29 = 203 units is only the upper limit.
      EXPECT_LE(n, 7 * 29) << "one teaspoon disc";
      EXPECT_EQ(n % 7, 0);
      EXPECT_NEAR(g.run.carry.kyle_accum, 0.2, 1e-9) << "the fraction carries over";
      EXPECT_NEAR(g.run.progress.kyle_earned, double(n) * _pay(g.run) / g.run.job.grid.depth, 1e-9);
    }
  }
}

TEST(CrewUnseen, NoSnowLeftMeansWaitingAndLostDigs) {
  TestGame t;
  Game& g = *t.game;
  bare_mountain(g);
  g.run.progress.kyles = 40;
  // 28 unseen Kyles add 2.8 digs per step, 84 in all.
  for (int f = 0; f < 30; ++f) game::_update_crew(g.run, g.world, 0.1);
  g._apply_effects();
  ASSERT_EQ(g.run.job.crew.size(), 12u);
  for (const CrewMember& m : g.run.job.crew) EXPECT_EQ(m.state, KyleState::Pick);
  // Digs that find no snow are still taken off the total. If they piled up, the next mountain
  // would be hit by all of them at once.
  EXPECT_LT(g.run.carry.kyle_accum, 1.0);
  EXPECT_EQ(g.run.progress.kyle_earned, 0.0);
  EXPECT_EQ(g.run.job.grid.snow_left, 0);
}

TEST(CrewRate, MeasuredAfterThirtySecondsWithKyles) {
  TestGame t;
  Game& g = *t.game;
  plain_mountain(g);
  // Five seconds without Kyles must not count, or the rate would come out too low later.
  game::_update_crew(g.run, g.world, 5.0);
  g._apply_effects();
  EXPECT_EQ(g.run.progress.kyle_time, 0.0) << "no Kyles, no Kyle time";
  g.run.progress.kyles = 20;
  for (int s = 0; s < 30; ++s) game::_update_crew(g.run, g.world, 1.0);
  g._apply_effects();
  EXPECT_EQ(g.run.progress.kyle_time, 30.0);
  EXPECT_GT(g.run.progress.kyle_earned, 0.0);
  // Exactly 30 s is not enough; the rate is set only once the time is beyond that.
  EXPECT_EQ(g.run.progress.kyle_rate, 0.0);
  game::_update_crew(g.run, g.world, 1.0);
  g._apply_effects();
  // The rate is an average over all Kyle time so far, 31 s here and 32 s below, not over the last
  // stretch only.
  EXPECT_DOUBLE_EQ(g.run.progress.kyle_rate, g.run.progress.kyle_earned / 31.0);
  game::_update_crew(g.run, g.world, 1.0);
  g._apply_effects();
  EXPECT_DOUBLE_EQ(g.run.progress.kyle_rate, g.run.progress.kyle_earned / 32.0);
}
