// Money: prices, the combo and storm factors, the rate meters, and the four
// purchases with the refusals that must leave everything as it was.
#include "sim/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/test_platform.h"

using testsupport::TestGame;

TEST(MoneyPrices, KyleBribeRankAndRepair) {
  TestGame t;
  Game& g = *t.game;
  const double kyle[] = {20, 32, 51.2, 81.92, 131.072};
  const double bribe[] = {60, 150, 375, 937.5, 2343.75};
  for (int n = 0; n < 5; ++n) {
    g.run.progress.kyles = g.run.progress.bribes = n;
    EXPECT_NEAR(_kyle_price(g.run), kyle[n], 1e-9) << n;
    EXPECT_NEAR(_bribe_price(g.run), bribe[n], 1e-9) << n;
  }
  g.run.progress.kyles = 39;
  EXPECT_NEAR(_kyle_price(g.run), 20 * std::pow(1.6, 39), 1.0);
  EXPECT_GT(_kyle_price(g.run), 1.8e9);

  const double rank[2][4] = {{600, 8000, 80000, 500000}, {960, 12800, 128000, 800000}};
  for (int globe = 0; globe < 2; ++globe) {
    g.run.career.globe = globe;
    for (int r = 0; r < 4; ++r) {
      g.run.progress.kyle_rank = r;
      EXPECT_NEAR(_rank_price(g.run), rank[globe][r], 1e-6) << globe << " " << r;
    }
    g.run.progress.kyle_rank = 4;
    EXPECT_TRUE(std::isinf(_rank_price(g.run)));
  }

  const double repair[] = {3.00, 9.41, 39.02, 150.00, 581.82, 2258.06, 8695.65, 42105.26};
  for (int tool = 1; tool <= 8; ++tool) {
    g.run.progress.tool_idx = tool;
    EXPECT_NEAR(_repair_price(g.run), repair[tool - 1], 0.005) << tool;
  }
}

TEST(MoneyFactors, ComboStormPayTipAndPercent) {
  TestGame t;
  Game& g = *t.game;
  const double combo[][2] = {{0, 1.0},  {3.99, 1.0}, {4, 1.5},  {8, 2.0},
                             {12, 2.5}, {16, 3.0},   {100, 3.0}};
  for (const auto& c : combo) {
    g.run.job.combo = c[0];
    EXPECT_DOUBLE_EQ(_combo_mult(g.run), c[1]) << c[0];
  }
  const double storm[][2] = {{0, 1.0}, {80, 1.4}, {200, 2.0}, {500, 2.0}};
  for (const auto& c : storm) {
    g.run.job.job_time = c[0];
    EXPECT_DOUBLE_EQ(_storm(g.run), c[1]) << c[0];
  }
  EXPECT_DOUBLE_EQ(_pay(g.run), 0.02);
  g.run.career.globe = 1;
  EXPECT_DOUBLE_EQ(_pay(g.run), 0.02 * 1.6);
  EXPECT_DOUBLE_EQ(_call_tip(g.run), double(g.run.job.grid.mountain.size()) * 0.032 * 0.02);
  EXPECT_DOUBLE_EQ(_pct(g.run, double(g.run.job.grid.snow_total) * 0.93), 100.0);
  EXPECT_DOUBLE_EQ(game::_tool_rate(0), 120.0 * 12 * 12);
  // Trowel held, so the Kyles use the teaspoon: radius 3 cells, 7 units a dig.
  g.run.career.globe = 0;
  g.run.progress.tool_idx = 1;
  EXPECT_NEAR(_kyle_dps(g.run), 0.0633, 5e-5);
  EXPECT_DOUBLE_EQ(game::_tool_rate(8) / game::_tool_rate(7),
                   (3600.0 * 220 * 220) / (1680.0 * 140 * 140));
}

TEST(MoneyRates, MetersMoveFortyPercentPerWindow) {
  TestGame t;
  Game& g = *t.game;
  const double expect[] = {40, 64, 78.4};
  for (double e : expect) {
    g.run.carry.u_you = 50;  // a steady 100 units per second over each 0.5 s window
    g.run.carry.u_kyle = 25;
    _update_rates(g.run, 0.3);
    EXPECT_EQ(g.run.carry.u_you, 50) << "no update before 0.5 s";
    _update_rates(g.run, 0.2);
    EXPECT_NEAR(g.run.carry.r_you, e, 1e-9);
    EXPECT_NEAR(g.run.carry.r_kyle, e / 2, 1e-9);
    EXPECT_EQ(g.run.carry.u_you, 0);
    EXPECT_EQ(g.run.carry.rate_t, 0.0);
  }
  EXPECT_NEAR(g.run.carry.r_add, 0.0, 1e-12);
}

namespace {

// Everything a refusal must leave untouched.
struct Snapshot {
  double cash;
  int tool, hp_pct, kyles, rank, bribes;
  size_t toasts;
  explicit Snapshot(const Game& g)
      : cash(g.run.progress.cash),
        tool(g.run.progress.tool_idx),
        hp_pct(int(g.run.progress.tool_hp * 100)),
        kyles(g.run.progress.kyles),
        rank(g.run.progress.kyle_rank),
        bribes(g.run.progress.bribes),
        toasts(g.toast_queue.size()) {}
  bool operator==(const Snapshot&) const = default;
};

}  // namespace

TEST(MoneyBuy, ToolUpgradeAndRepair) {
  TestGame t;
  Game& g = *t.game;
  g.toast_queue.clear();
  g.run.progress.cash = 15.0;
  g._buy_tool();
  EXPECT_EQ(g.run.progress.tool_idx, 1);
  EXPECT_EQ(g.run.progress.cash, 0.0);
  EXPECT_EQ(g.run.progress.tool_hp, 1.0);
  ASSERT_EQ(g.toast_queue.size(), 1u);
  EXPECT_EQ(g.toast_queue[0], content::TOOLS[1].flavor);

  // A broken trowel is only ever repaired, at $3.00 at the least.
  g.run.progress.tool_hp = 0.0;
  g.run.progress.broken_t = 12.0;
  g.run.progress.cash = 2.99;
  const Snapshot poor(g);
  g._buy_tool();
  EXPECT_EQ(Snapshot(g), poor);
  g.run.progress.cash = 3.0;
  g._buy_tool();
  EXPECT_EQ(g.run.progress.tool_idx, 1);
  EXPECT_EQ(g.run.progress.tool_hp, 1.0);
  EXPECT_EQ(g.run.progress.broken_t, 0.0);
  EXPECT_EQ(g.run.progress.cash, 0.0);
  EXPECT_EQ(g.toast_queue.back(), "Repaired! Like new. Probably.");
  g.run.progress.tool_hp = 0.0;
  g.run.progress.cash = 1e6;
  g._buy_tool();
  EXPECT_EQ(g.run.progress.tool_idx, 1) << "never upgrades while broken";
  EXPECT_NEAR(g.run.progress.cash, 1e6 - 3.0, 1e-6);

  // Too little money, then the last tool.
  g.run.progress.cash = 79.99;
  const Snapshot short_of(g);
  g._buy_tool();
  EXPECT_EQ(Snapshot(g), short_of);
  g.run.progress.tool_idx = 8;
  g.run.progress.cash = 1e9;
  const Snapshot last(g);
  g._buy_tool();
  EXPECT_EQ(Snapshot(g), last);

  // The free repair toasts its own line.
  g.run.progress.tool_hp = 0.0;
  game::_repair(g.run, g.world, true);
  g._apply_effects();
  EXPECT_EQ(g.toast_queue.back(), content::REPAIR_LINE);
}

TEST(MoneyBuy, KylesRanksAndBribes) {
  TestGame t;
  Game& g = *t.game;
  g.toast_queue.clear();
  g.run.progress.cash = 1e12;
  for (int n = 1; n <= 5; ++n) g._buy_kyle();
  EXPECT_EQ(g.run.progress.kyles, 5);
  ASSERT_EQ(g.toast_queue.size(), 5u);
  EXPECT_EQ(g.toast_queue[0], content::KYLE_LINES[0]);
  EXPECT_EQ(g.toast_queue[3], "That's 4 Kyles now. Dave's family reunions must be confusing.");
  EXPECT_EQ(g.toast_queue[4], content::KYLE_LINES[4]);
  EXPECT_NEAR(g.run.progress.cash, 1e12 - (20 + 32 + 51.2 + 81.92 + 131.072), 1e-3);
  g.run.progress.kyles = 40;
  const Snapshot full(g);
  g._buy_kyle();
  EXPECT_EQ(Snapshot(g), full) << "no 41st Kyle at any price";

  g.run.job.crew.resize(2);
  const double before = g.run.progress.cash;
  g._buy_rank();
  EXPECT_EQ(g.run.progress.kyle_rank, 1);
  EXPECT_NEAR(g.run.progress.cash, before - 600, 1e-3);
  EXPECT_EQ(g.toast_queue.back(), content::KYLE_RANKS[1].msg);
  for (const CrewMember& k : g.run.job.crew) {
    EXPECT_EQ(k.bubble, "new hat!");
    EXPECT_EQ(k.bubble_t, 2.0);
  }
  g.run.progress.kyle_rank = 4;
  const Snapshot top(g);
  g._buy_rank();
  EXPECT_EQ(Snapshot(g), top) << "Kylezilla is the last rank";

  g.toast_queue.clear();
  g.bg_dirty = false;
  for (int n = 0; n < 4; ++n) g._buy_bribe();
  EXPECT_TRUE(g.bg_dirty);
  ASSERT_EQ(g.toast_queue.size(), 4u);
  EXPECT_EQ(g.toast_queue[3], content::BRIBE_LINES[3]);
  g.toast_queue.clear();  // shown, so the first line is news again
  g._buy_bribe();
  EXPECT_EQ(g.run.progress.bribes, 5);
  ASSERT_EQ(g.toast_queue.size(), 1u);
  EXPECT_EQ(g.toast_queue[0], content::BRIBE_LINES[0]) << "the fifth bribe starts over";

  g.run.progress.cash = _bribe_price(g.run) - 0.01;
  const Snapshot poor(g);
  g._buy_bribe();
  g._buy_kyle();
  EXPECT_EQ(Snapshot(g), poor);
}

TEST(MoneyBuy, DailyRunOnlyRepairs) {
  TestGame t;
  Game& g = *t.game;
  g.run.day.daily = "2025-12-29";
  g.run.progress.tool_idx = 2;
  g.run.progress.kyles = 1;
  g.run.progress.cash = 1e9;
  const Snapshot rich(g);
  g._buy_tool();
  g._buy_kyle();
  g._buy_rank();
  g._buy_bribe();
  EXPECT_EQ(Snapshot(g), rich);
  g.run.progress.tool_hp = 0.0;
  g._buy_tool();
  EXPECT_EQ(g.run.progress.tool_hp, 1.0);
  EXPECT_EQ(g.run.progress.tool_idx, 2);
  EXPECT_NEAR(g.run.progress.cash, 1e9 - _repair_price(g.run), 1e-3);
}
