// Deep globes: past the fifth the snow gets no harder while the pay keeps
// growing, the counts of snow units hold sums past 32 bits, and the cash
// stays a finite amount whatever is added to it or taken from it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "sim/money.h"
#include "sim/scrub.h"
#include "sim/snowfall.h"
#include "sim/tools.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

constexpr int PLUTO = 7;
constexpr int DEEPEST = 1000000000;  // the most the --globe switch gives
// Cash starts at this largest finite double, so adding a big enough amount without a cap would
// turn it into infinity.
constexpr double MOST = std::numeric_limits<double>::max();

// The job, globe and seed are set before _start_job so that the new job is built from them. The
// fixed seed keeps the layout the same from run to run, which the exact patch counts below need.
void start(Game& g, int job, int globe) {
  g.run.progress.job_idx = job;
  g.run.career.globe = globe;
  g.run.progress.job_seed = 4242;
  g._start_job(false);
}

// The cells are 32-bit but the sum is 64-bit: at a depth of 51000, some 42,000 full cells already
// pass 2^31.
int64_t grid_units(const Game& g) {
  int64_t s = 0;
  for (int32_t v : g.run.job.grid.snow) s += v;
  return s;
}

// Writes snow_left together with the cells, because the tests compare the two. One factor is
// widened first so that the product is computed in 64 bits.
void fill_mountain(Game& g, int units) {
  for (int i : g.run.job.grid.mountain) g.run.job.grid.snow[size_t(i)] = units;
  g.run.job.grid.snow_left = int64_t(g.run.job.grid.mountain.size()) * units;
}

Vec2 mid_flank(const Game& g) {
  return {g.run.job.grid.peak_x, (g.run.job.grid.top_y + game::PLAY_BOTTOM) / 2};
}

// Row-major index of the cell that holds p. The casts cut towards zero, so p must not have
// negative coordinates.
int cell_of(Vec2 p) {
  return int(p.y / game::CELL) * game::GW + int(p.x / game::CELL);
}

}  // namespace

TEST(DeepGlobes, SnowStopsGettingHarderAfterTheFifthGlobeWhilePayGrows) {
  struct Case {
    int globe;
    int depth;    // of Pluto's cells
    int patches;  // ice, yellow and gold on Pluto
  };
  // Up to the fifth globe each one adds 6800 to the depth and four patches: 17000 + 5 * 6800 =
  // 51000 and 22 + 5 * 4 = 42. The later rows repeat those two numbers.
  const Case cases[] = {
      {0, 17000, 22},  {1, 23800, 26},    {5, 51000, 42},       {6, 51000, 42},
      {10, 51000, 42}, {1000, 51000, 42}, {1000000, 51000, 42}, {DEEPEST, 51000, 42},
  };
  // Carried from row to row, so the table must stay in rising order of globe.
  double last_pay = 0.0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.globe);
    TestGame t;
    Game& g = *t.game;
    start(g, PLUTO, c.globe);
    EXPECT_EQ(g.run.job.grid.depth, c.depth);
    EXPECT_EQ(int(g.run.job.grid.patch_log.size()), c.patches);
    EXPECT_LE(g.run.job.grid.hazards.size(), 5u);
    EXPECT_EQ(g.run.job.grid.snow_left, int64_t(g.run.job.grid.mountain.size()) * c.depth);
    EXPECT_EQ(g.run.job.grid.snow_left, grid_units(g));
    EXPECT_GT(_pay(g.run), last_pay) << "every globe pays more than the one before";
    last_pay = _pay(g.run);
  }
}

// Each case starts the counter it fills just below 2^31, so a count kept in
// 32 bits would overflow; the units it counts must be the units the grid and
// snow_left gained or lost.
TEST(DeepGlobes, UnitCountsAddUpAtTheDeepestGlobe) {
  // The sixth unit counted from here passes INT32_MAX.
  constexpr int64_t NEAR_LIMIT = INT32_MAX - 5;
  // prepare shapes the grid, act is the one step measured, and check looks at what is particular
  // to the case. counter names the Carry field that must agree with the grid.
  struct Case {
    const char* name;
    std::function<void(Game&)> prepare;
    std::function<void(Game&)> act;
    int64_t game::Carry::*counter;
    int sign;  // +1: the units were added, -1: removed
    std::function<void(Game&)> check;
  };
  const Case cases[] = {
      {"burial",
       [](Game& g) {
         fill_mountain(g, 0);
         g.run.job.ball =
             AvalancheBall{{g.run.job.grid.peak_x, g.run.job.grid.top_y - 20.0}, 1.0, 70.0};
       },
       [](Game& g) { game::_update_avalanche(g.run, g.world, 1.0 / 64.0); }, &game::Carry::u_add, 1,
       [](Game& g) {
         // Four full depths a second, for a 64th of a second.
         const Vec2 under = g.run.job.ball->pos + Vec2{0.0, 0.6 * g.run.job.ball->r + 20.0};
         // The ball's position is read after the step, so this is the cell under where it ended.
         // 51000 * 4 / 64 is 3187.5, cut to 3187 units.
         EXPECT_EQ(g.run.job.grid.snow[size_t(cell_of(under))], 51000 * 4 / 64);
       }},
      {"burial in a frame of days",
       [](Game& g) {
         fill_mountain(g, 0);
         g.run.job.ball = AvalancheBall{mid_flank(g), 0.0, 70.0};
       },
       [](Game& g) { game::_update_avalanche(g.run, g.world, 1e6); }, &game::Carry::u_add, 1,
       [](Game& g) {
         const Vec2 under = g.run.job.ball->pos + Vec2{0.0, 0.6 * g.run.job.ball->r + 20.0};
         // At four depths a second, a million seconds would bring 51000 * 4 * 1e6 units, about
         // 2e11, yet the cell must stop at one full depth.
         EXPECT_EQ(g.run.job.grid.snow[size_t(cell_of(under))], g.run.job.grid.depth);
       }},
      {"a window of snowfall", [](Game& g) { fill_mountain(g, 1); },
       [](Game& g) {
         for (int n = 0; n < 3000; ++n) game::_snowfall_tick(g.run, g.world);
         g._apply_effects();
       },
       &game::Carry::u_add, 1,
       [](Game& g) {
         // Here the count is already past 2^31. With the old rate zeroed, the update must give 0.4
         // of the new one, that is 0.4 * units / 0.5.
         const double units = double(g.run.carry.u_add);
         g.run.carry.rate_t = 0.0;
         g.run.carry.r_add = 0.0;
         _update_rates(g.run, 0.5);
         EXPECT_DOUBLE_EQ(g.run.carry.r_add, 0.4 * units / 0.5);
       }},
      {"a big dig",
       [](Game& g) {
         // With every mountain cell made ice, each unit dug from the mountain belongs in ice_units
         // too, so the three counters can be compared.
         for (int i : g.run.job.grid.mountain) g.run.job.grid.kind[size_t(i)] = game::ICE;
         g.run.progress.tool_idx = game::SUN;
         g.run.job.frenzy = 5.0;
         g.run.carry.frame_delta = 1e9;
         // These two start at the same value as NEAR_LIMIT, which the loop below gives to
         // ice_units, so all three must end equal.
         g.run.carry.player_dug = INT32_MAX - 5;
         g.run.carry.u_you = INT32_MAX - 5;
       },
       [](Game& g) { game::_dig(g.run, g.world, mid_flank(g)); }, &game::Carry::ice_units, -1,
       [](Game& g) {
         EXPECT_EQ(g.run.carry.player_dug, g.run.carry.ice_units);
         EXPECT_EQ(g.run.carry.u_you, g.run.carry.ice_units);
         EXPECT_EQ(g.run.job.grid.snow[size_t(cell_of(mid_flank(g)))], 0)
             << "a cell under the brush, whole";
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestGame t;
    Game& g = *t.game;
    start(g, PLUTO, DEEPEST);
    // prepare runs before the counter is set and the totals are taken, since it rewrites the snow
    // itself and that must not count as part of the act.
    c.prepare(g);
    g.run.carry.*c.counter = NEAR_LIMIT;
    const int64_t grid = grid_units(g);
    const int64_t left = g.run.job.grid.snow_left;
    c.act(g);
    const int64_t counted = g.run.carry.*c.counter - NEAR_LIMIT;
    EXPECT_GT(counted, 0);
    // A dig lowers the grid total, so its sign of -1 turns the loss into the positive number the
    // counter holds.
    EXPECT_EQ(counted, c.sign * (grid_units(g) - grid));
    EXPECT_EQ(counted, c.sign * (g.run.job.grid.snow_left - left));
    c.check(g);
  }
}

TEST(DeepGlobes, CashStaysFiniteWhateverIsAddedOrTaken) {
  struct Case {
    const char* name;
    std::function<void(TestGame&)> act;
    double cash;  // what the act leaves of the largest amount
  };
  const Case cases[] = {
      {"a job's pay", [](TestGame& t) { t.game->_finish_job(); }, MOST},
      {"an item's bonus",
       [](TestGame& t) {
         Game& g = *t.game;
         ASSERT_FALSE(g.run.job.grid.items.empty());
         // The radius is the item's longer side, which covers its corners: a 40 by 30 item reaches
         // 25 from its centre, well inside 40. The rect is copied before the game changes
         // anything.
         const Rect r = g.run.job.grid.items[0].rect;
         game::_clear_circle(g.run, g.world, r.center(), std::max(r.size.x, r.size.y),
                             g.run.job.grid.depth, false);
         g._apply_effects();
         game::_check_items(g.run, g.world);
         g._apply_effects();
       },
       MOST},
      {"a call's tip",
       [](TestGame& t) {
         // An answer counts only while the phone is ringing.
         t.game->run.progress.ringing = 5.0;
         t.game->_answer_call();
       },
       MOST},
      {"the Kyles' pay while away",
       [](TestGame& t) {
         t.game->run.progress.kyles = 1;
         // An hour at this rate is 1e308 * 3600, which is infinite before it is even added to the
         // cash.
         t.game->run.progress.kyle_rate = 1e308;
         t.game->_pay_offline(double(t.tp.clock.now) - 3600.0);
       },
       MOST},
      {"the Sun's fine",
       [](TestGame& t) {
         Game& g = *t.game;
         g.run.progress.tool_idx = game::SUN;
         g.run.progress.heat = 1.0;
         g.run.carry.player_dug = 100;
         game::_update_tool_quirks(g.run, g.world, 0.05);
         g._apply_effects();
       },
       MOST * 0.85},
      {"a bribe at a price past every number",
       [](TestGame& t) {
         // The purchase must be refused: neither the number of bribes nor the cash may change.
         t.game->run.progress.bribes = 2000;
         t.game->_buy_bribe();
         EXPECT_EQ(t.game->run.progress.bribes, 2000);
       },
       MOST},
      {"an amount that is no number",
       [](TestGame& t) { _earn(t.game->run, std::numeric_limits<double>::quiet_NaN()); }, MOST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestGame t;
    Game& g = *t.game;
    start(g, 4, DEEPEST);
    g.run.progress.cash = MOST;
    c.act(t);
    // This check is needed beside the next one, because EXPECT_DOUBLE_EQ allows a few units in the
    // last place and so takes infinity as equal to the largest double.
    EXPECT_TRUE(std::isfinite(g.run.progress.cash));
    EXPECT_DOUBLE_EQ(g.run.progress.cash, c.cash);
  }
}
