// Money in the game: the four purchases with the refusals that must leave everything as
// it was (the prices and factors themselves are tests/sim/money_test.cpp's).
#include "sim/money.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

// Everything a refusal must leave untouched.
struct Snapshot {
  double cash;
  // The tool's condition is kept in whole percent, cut off and not rounded, so a change of less
  // than one percent may go unseen.
  int tool, hp_pct, kyles, rank, bribes;
  // Counting the toasts makes silence part of the rule: a refusal may not tell the player anything
  // either.
  size_t toasts;
  explicit Snapshot(const Game& g)
      : cash(g.run.progress.cash),
        tool(g.run.progress.tool_idx),
        hp_pct(int(g.run.progress.tool_hp * 100)),
        kyles(g.run.progress.kyles),
        rank(g.run.progress.kyle_rank),
        bribes(g.run.progress.bribes),
        toasts(g.toast_queue.size()) {}
  // Compares member by member, with cash compared exactly. That works because a refusal does no
  // arithmetic on it.
  bool operator==(const Snapshot&) const = default;
};

}  // namespace

TEST(MoneyBuy, ToolUpgradeAndRepair) {
  TestGame t;
  Game& g = *t.game;
  g.toast_queue.clear();
  // Exactly the price of the second tool, so the purchase must succeed and leave zero, not a small
  // remainder.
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
  // One cent under the lowest repair price.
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
  // Enough for a repair and the next tool together; even so only the 3.00 for the repair may go.
  g.run.progress.cash = 1e6;
  g._buy_tool();
  EXPECT_EQ(g.run.progress.tool_idx, 1) << "never upgrades while broken";
  EXPECT_NEAR(g.run.progress.cash, 1e6 - 3.0, 1e-6);

  // Too little money, then the last tool.
  g.run.progress.cash = 79.99;
  const Snapshot short_of(g);
  g._buy_tool();
  EXPECT_EQ(Snapshot(g), short_of);
  // Index 8 is the last tool. With a billion in hand, only the end of the list can refuse.
  g.run.progress.tool_idx = 8;
  g.run.progress.cash = 1e9;
  const Snapshot last(g);
  g._buy_tool();
  EXPECT_EQ(Snapshot(g), last);

  // The free repair toasts its own line.
  g.run.progress.tool_hp = 0.0;
  // Called directly in the simulation and not through _buy_tool, so the toast reaches the game's
  // queue only once _apply_effects has run.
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
  // Each Kyle costs 1.6 times the one before: 20, 32, 51.2 and so on, 316.192 for five. The
  // tolerance allows for the coarse steps of a double near 1e12.
  EXPECT_NEAR(g.run.progress.cash, 1e12 - (20 + 32 + 51.2 + 81.92 + 131.072), 1e-3);
  g.run.progress.kyles = 40;
  const Snapshot full(g);
  g._buy_kyle();
  EXPECT_EQ(Snapshot(g), full) << "no 41st Kyle at any price";

  // Puts two members in the crew so that the loop below has bubbles to look at.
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
  // Cleared first, so that only the bribes can have set it again.
  g.bg_dirty = false;
  for (int n = 0; n < 4; ++n) g._buy_bribe();
  EXPECT_TRUE(g.bg_dirty);
  ASSERT_EQ(g.toast_queue.size(), 4u);
  EXPECT_EQ(g.toast_queue[3], content::BRIBE_LINES[3]);
  g.toast_queue.clear();  // shown, so the first line is news again
  g._buy_bribe();
  EXPECT_EQ(g.run.progress.bribes, 5);
  ASSERT_EQ(g.toast_queue.size(), 1u);
  // Four lines take turns, so the fifth bribe, index 4, is back at 4 % 4 = 0.
  EXPECT_EQ(g.toast_queue[0], content::BRIBE_LINES[0]) << "the fifth bribe starts over";

  g.run.progress.cash = _bribe_price(g.run) - 0.01;
  const Snapshot poor(g);
  g._buy_bribe();
  // Still at 40 Kyles, so this is refused by the limit whatever the cash.
  g._buy_kyle();
  EXPECT_EQ(Snapshot(g), poor);
}

TEST(MoneyBuy, DailyRunOnlyRepairs) {
  TestGame t;
  Game& g = *t.game;
  g.run.day.daily = "2025-12-29";
  g.run.progress.tool_idx = 2;
  g.run.progress.kyles = 1;
  // More than enough for anything on sale, which leaves the daily run as the reason for each
  // refusal.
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
  // The price is asked for after the repair, so it must come out the same for a whole tool as for
  // the broken one.
  EXPECT_NEAR(g.run.progress.cash, 1e9 - _repair_price(g.run), 1e-3);
}
