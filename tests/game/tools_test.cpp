// Tool wear and the five quirks: health over a tool's life, breakage and the
// free repair, the Sun's heat and cooling, the dragon's shifts, the leaf
// blower's blow-back, the hair dryer's puddles and the burning Kyles, with
// each quirk's message shown once.
#include "sim/tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "sim/bonuses.h"
#include "sim/grid.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

constexpr double D = 0.05;  // the bonus step's delta in these tests

int count_of(const Game& g, const std::string& msg) {
  return int(std::count(g.toast_queue.begin(), g.toast_queue.end(), msg));
}

int plays_of(TestGame& t, const std::string& name) {
  const auto& p = t.tp.audio.played;
  return int(std::count(p.begin(), p.end(), t.game->players.at(name)));
}

// One bonus step in which the player removed `dug` units (0: not scrubbing).
void bonus_step(Game& g, int dug = 100, double d = D) {
  g.run.carry.player_dug = dug;
  game::_update_bonuses(g.run, g.world, d);
  g._apply_effects();
}

// One quirk step on its own, without the bonus step's wear and repair.
void quirk_step(Game& g, int dug = 100, double d = D) {
  g.run.carry.player_dug = dug;
  game::_update_tool_quirks(g.run, g.world, d);
  g._apply_effects();
  g.run.carry.player_dug = 0;
}

void hold(Game& g, int tool) {
  g.run.progress.tool_idx = tool;
  g.run.progress.tool_hp = 1.0;
  g._set_tool_fx();
}

void clear_snow(Game& g) {
  for (int i : g.run.job.grid.mountain) {
    g.run.job.grid.snow[size_t(i)] = 0;
    g.run.job.grid.kind[size_t(i)] = SnowKind::PLAIN;
  }
}

bool on_mountain(const Game& g, Vec2 p) {
  const int gx = int(p.x / game::CELL);
  return (int(p.y / game::CELL) + 0.5) * game::CELL >= g.run.job.grid.surface[size_t(gx)] + 8.0 &&
         p.y < game::PLAY_BOTTOM - 8.0;
}

int snow_in(const Game& g, Vec2 c, double r) {
  int n = 0;
  for (int i : g.run.job.grid.mountain) {
    const Vec2 off = game::_cell_pos(i) - c;
    if (off.x * off.x + off.y * off.y <= r * r) n += g.run.job.grid.snow[size_t(i)];
  }
  return n;
}

// The scrub spray follows the tool in effect.
void expect_spray_for_eff(const Game& g) {
  EXPECT_DOUBLE_EQ(g.spray.settings.radius, 0.6 * _radius(g.run));
}

}  // namespace

TEST(ToolWear, EveryToolButTheTeaspoonLastsFortyFiveSecondsThenRepairsItselfTwentyLater) {
  for (int tool = 0; tool <= 8; ++tool) {
    TestGame t;
    Game& g = *t.game;
    g.run.progress.cash = 0.0;  // the Sun's fine is nothing then
    hold(g, tool);
    double broke_at = -1.0;
    for (int step = 1; step * D <= 50.0 && broke_at < 0.0; ++step) {
      bonus_step(g);
      if (g.run.progress.tool_hp <= 0.0) broke_at = step * D;
    }
    if (tool == 0) {
      EXPECT_EQ(g.run.progress.tool_hp, 1.0);
      EXPECT_EQ(g.run.carry.breaks, 0);
      game::_wear(g.run, g.world, 5.0);
      g._apply_effects();
      EXPECT_EQ(g.run.progress.tool_hp, 1.0);
      EXPECT_EQ(_tool_down(g.run), "");
      continue;
    }
    // The Sun cools and the dragon rests on the way, yet both wear all along.
    EXPECT_NEAR(broke_at, game::TOOL_LIFE, 1.5 * D) << tool;
    EXPECT_EQ(g.run.progress.tool_hp, 0.0);
    EXPECT_EQ(g.run.carry.breaks, 1);
    EXPECT_DOUBLE_EQ(g.run.progress.broken_t, game::REPAIR_WAIT);
    EXPECT_EQ(count_of(g, std::string(content::BREAK_LINES[size_t(tool)])), 1) << tool;
    EXPECT_GE(plays_of(t, "trombone"), 1);
    EXPECT_NEAR(g.shake, 0.3, 1e-9);
    EXPECT_EQ(_eff_tool(g.run), 0);
    EXPECT_EQ(_tool_down(g.run), "BROKEN");
    expect_spray_for_eff(g);

    game::_wear(g.run, g.world, 1.0);  // a broken tool cannot break again
    EXPECT_EQ(g.run.carry.breaks, 1);
    double repaired_at = -1.0;
    for (int step = 1; step * D <= 25.0 && repaired_at < 0.0; ++step) {
      bonus_step(g, step % 2 ? 100 : 0);  // repairs whether or not the player scrubs
      if (g.run.progress.tool_hp > 0.0) repaired_at = step * D;
    }
    EXPECT_NEAR(repaired_at, game::REPAIR_WAIT, 1.5 * D) << tool;
    EXPECT_EQ(count_of(g, std::string(content::REPAIR_LINE)), 1);
    EXPECT_DOUBLE_EQ(g.run.progress.broken_t, 0.0);
  }
}

TEST(ToolWear, IceHazardsAndFrenzy) {
  TestGame t;
  Game& g = *t.game;
  hold(g, 2);
  // Each full cell's depth of ice costs 0.0006 on top of the time.
  g.run.carry.ice_units = g.run.job.grid.depth * 100;
  bonus_step(g, 100, 0.0);
  EXPECT_NEAR(g.run.progress.tool_hp, 1.0 - 0.06, 1e-9);

  // No wear at all during a frenzy.
  g.run.job.frenzy = 5.0;
  const double hp = g.run.progress.tool_hp;
  for (int i = 0; i < 20; ++i) bonus_step(g);
  EXPECT_DOUBLE_EQ(g.run.progress.tool_hp, hp);

  // A hazard's 0.4 breaks a tool at 0.3 at once.
  g.run.job.frenzy = 0.0;
  g.run.progress.tool_hp = 0.3;
  game::_wear(g.run, g.world, 0.4);
  g._apply_effects();
  EXPECT_EQ(g.run.progress.tool_hp, 0.0);
  EXPECT_EQ(g.run.carry.breaks, 1);
}

TEST(ToolQuirks, SunOverheatsFinesCoolsAndComesBackHalfHot) {
  TestGame t;
  Game& g = *t.game;
  hold(g, game::SUN);
  g.run.progress.cash = 1000.0;
  g.run.carry.last_pos = {300, 700};
  auto scrub_until = [&](auto done, double limit) {
    double at = 0.0;
    while (!done() && at < limit) {
      quirk_step(g);
      at += D;
    }
    return at;
  };
  EXPECT_NEAR(scrub_until([&] { return g.run.progress.sun_cool > 0.0; }, 20.0), game::SUN_HEAT_TIME,
              1.5 * D);
  EXPECT_DOUBLE_EQ(g.run.progress.heat, 1.0);
  EXPECT_NEAR(g.run.progress.cash, 850.0, 1e-9);
  EXPECT_EQ(count_of(g,
                     "You overheated the planet. Dave's HOA fined you $150.00. The Sun needs a "
                     "minute."),
            1);
  ASSERT_FALSE(g.float_texts.empty());
  EXPECT_EQ(g.float_texts.back().text, "TOO HOT! -$150.00");
  EXPECT_EQ(plays_of(t, "rumble"), 1);
  EXPECT_NEAR(g.shake, 0.5, 1e-9);
  EXPECT_EQ(_eff_tool(g.run), 0);
  EXPECT_EQ(_tool_down(g.run), "COOLING 12s");
  expect_spray_for_eff(g);

  // Cooling runs its 12 s whether or not the player scrubs; the heat stays up.
  EXPECT_NEAR(scrub_until([&] { return g.run.progress.sun_cool <= 0.0; }, 20.0), game::SUN_COOL,
              1.5 * D);
  EXPECT_DOUBLE_EQ(g.run.progress.heat, 0.5);
  EXPECT_EQ(count_of(g, std::string(content::SUN_BACK)), 1);
  EXPECT_EQ(_eff_tool(g.run), game::SUN);
  expect_spray_for_eff(g);
  EXPECT_NEAR(scrub_until([&] { return g.run.progress.sun_cool > 0.0; }, 20.0),
              game::SUN_HEAT_TIME / 2, 1.5 * D);
  EXPECT_NEAR(g.run.progress.cash, 850.0 * 0.85, 1e-9);
}

TEST(ToolQuirks, SunHeatFallsWhenIdleInFrenzyOrStandingIn) {
  struct Case {
    const char* what;
    int dug;
    double frenzy;
    double hp;
  };
  const Case cases[] = {{"not scrubbing", 0, 0.0, 1.0},
                        {"frenzy", 100, 5.0, 1.0},
                        {"broken, teaspoon in effect", 100, 0.0, 0.0}};
  for (const Case& c : cases) {
    TestGame t;
    Game& g = *t.game;
    hold(g, game::SUN);
    g.run.progress.tool_hp = c.hp;
    g.run.progress.broken_t = 100.0;
    g.run.job.frenzy = c.frenzy;
    g.run.progress.heat = 0.8;
    for (int i = 0; i < 20; ++i) quirk_step(g, c.dug);  // 1 s
    EXPECT_NEAR(g.run.progress.heat, 0.7, 1e-9) << c.what;
    for (int i = 0; i < 200; ++i) quirk_step(g, c.dug);
    EXPECT_DOUBLE_EQ(g.run.progress.heat, 0.0) << c.what;
  }
}

TEST(ToolQuirks, DragonRestsAfterThirtySecondsOfWorkHoweverInterrupted) {
  TestGame t;
  Game& g = *t.game;
  hold(g, game::DRAGON);
  // One second on, one second off: the pauses do not count and do not undo the work.
  int step = 0;
  for (; g.run.progress.dragon_break <= 0.0 && step < 2000; ++step)
    bonus_step(g, (step / 20) % 2 ? 0 : 100);
  const double clock = step * D;
  EXPECT_NEAR(clock, 2 * game::DRAGON_SHIFT - 1.0, 1.5 * D);
  EXPECT_EQ(count_of(g, std::string(content::DRAGON_BREAK)), 1);
  EXPECT_EQ(plays_of(t, "trombone"), 1);
  EXPECT_EQ(_eff_tool(g.run), 0);
  EXPECT_EQ(_tool_down(g.run), "ON BREAK 10s");
  expect_spray_for_eff(g);

  // Scrubbing through the break wears the dragon itself.
  const double hp = g.run.progress.tool_hp;
  double rest = 0.0;
  while (g.run.progress.dragon_break > 0.0 && rest < 20.0) {
    bonus_step(g);
    rest += D;
  }
  EXPECT_NEAR(rest, game::DRAGON_BREAK, 1.5 * D);
  EXPECT_NEAR(g.run.progress.tool_hp, hp - rest / game::TOOL_LIFE, 1e-6);
  EXPECT_EQ(count_of(g, std::string(content::DRAGON_BACK)), 1);
  EXPECT_DOUBLE_EQ(g.run.progress.dragon_work, 0.0);
  EXPECT_EQ(_eff_tool(g.run), game::DRAGON);
  expect_spray_for_eff(g);
}

TEST(ToolQuirks, LeafBlowerPutsFifteenPercentBackAheadOfTheBrush) {
  TestGame t;
  Game& g = *t.game;
  hold(g, game::LEAF);
  clear_snow(g);
  g.run.carry.last_pos = {250, 900};
  g.run.carry.blow_dir = {1, 0};
  const Vec2 ahead = g.run.carry.last_pos + Vec2{72, 0};
  ASSERT_TRUE(on_mountain(g, ahead) && on_mountain(g, g.run.carry.last_pos));
  const double cells = std::numbers::pi * 7.0 * 7.0;
  const double d = 0.2;  // two steps to a 0.4 s window, exactly

  // A window of too few units blows nothing back but starts afresh.
  for (int i = 0; i < 2; ++i) quirk_step(g, 480, d);  // 960 units in 0.4 s
  EXPECT_EQ(g.run.carry.u_add, 0);
  EXPECT_EQ(g.run.carry.blow_acc, 0);
  EXPECT_DOUBLE_EQ(g.run.carry.blow_t, 0.0);
  EXPECT_EQ(count_of(g, std::string(content::LEAF_LINE)), 0);

  // A part-filled window carries over to the next time the blower scrubs.
  quirk_step(g, 8000, d);
  hold(g, 2);
  quirk_step(g, 5000, d);
  EXPECT_EQ(g.run.carry.blow_acc, 8000);
  hold(g, game::LEAF);
  quirk_step(g, 8000, d);
  const int amt = int(16000 * 0.15 / cells);  // 15 units a cell
  ASSERT_EQ(amt, 15);
  int filled = 0;
  for (int i : g.run.job.grid.mountain) {
    const Vec2 o = game::_cell_pos(i) - ahead;
    if (o.x * o.x + o.y * o.y > 24.0 * 24.0) continue;
    EXPECT_EQ(g.run.job.grid.snow[size_t(i)], amt);
    ++filled;
  }
  EXPECT_GT(filled, 100);
  EXPECT_EQ(snow_in(g, g.run.carry.last_pos, 30.0), 0) << "nothing lands under the brush";
  EXPECT_NEAR(double(g.run.carry.u_add), 16000 * 0.15, 16000 * 0.15 * 0.15);
  EXPECT_EQ(count_of(g, std::string(content::LEAF_LINE)), 1);

  // The next blow-back says nothing more, and never fills beyond the depth.
  for (int i = 0; i < 8; ++i) quirk_step(g, 1000000, d);
  EXPECT_EQ(
      g.run.job.grid.snow[size_t(int(ahead.y) / game::CELL * game::GW + int(ahead.x) / game::CELL)],
      g.run.job.grid.depth);
  EXPECT_EQ(count_of(g, std::string(content::LEAF_LINE)), 1);
}

TEST(ToolQuirks, HairDryerFreezesBareGroundBelowTheBrushOnly) {
  TestGame t;
  Game& g = *t.game;
  hold(g, game::DRYER);
  g.run.carry.last_pos = {300, 850};
  const Vec2 below = g.run.carry.last_pos + Vec2{0, 80};
  ASSERT_TRUE(on_mountain(g, below));
  const double d = 0.25;  // the fifth step passes 1.2 s
  // Deep snow: nothing freezes, nothing is said, and the timer starts again.
  for (int i = 0; i < 5; ++i) quirk_step(g, 100, d);
  EXPECT_EQ(g.run.carry.u_add, 0);
  EXPECT_DOUBLE_EQ(g.run.carry.dryer_t, 0.0);
  EXPECT_EQ(count_of(g, std::string(content::DRYER_LINE)), 0);

  clear_snow(g);
  for (int i = 0; i < 4; ++i) quirk_step(g, 100, d);
  EXPECT_EQ(g.run.carry.u_add, 0) << "not yet 1.2 s";
  quirk_step(g, 100, d);
  const int ice = std::max(g.run.job.grid.depth / 3, 1);
  EXPECT_GT(g.run.carry.u_add, 0);
  EXPECT_EQ(g.run.carry.u_add % ice, 0);
  EXPECT_EQ(snow_in(g, g.run.carry.last_pos, 40.0), 0);
  EXPECT_GT(snow_in(g, below, 40.0), 0);
  int icy = 0;
  for (int i : g.run.job.grid.mountain)
    icy += g.run.job.grid.kind[size_t(i)] == game::ICE && g.run.job.grid.snow[size_t(i)] == ice;
  EXPECT_EQ(icy * ice, g.run.carry.u_add);
  EXPECT_EQ(count_of(g, std::string(content::DRYER_LINE)), 1);

  // Not scrubbing, the dryer does nothing; the second puddle is not announced.
  for (int i = 0; i < 10; ++i) quirk_step(g, 0, d);
  EXPECT_EQ(icy * ice, g.run.carry.u_add);
  g.run.carry.last_pos.x += 100;
  for (int i = 0; i < 5; ++i) quirk_step(g, 100, d);
  EXPECT_GT(g.run.carry.u_add, icy * ice);
  EXPECT_EQ(count_of(g, std::string(content::DRYER_LINE)), 1);
}

TEST(ToolQuirks, FlamethrowerSetsNearbyKylesOnFire) {
  TestGame t;
  Game& g = *t.game;
  g.run.rand.seed(7);
  hold(g, game::FLAMER);
  g.run.carry.last_pos = {360, 850};
  g.run.job.crew.resize(2);
  g.run.job.crew[0].pos = g.run.carry.last_pos + Vec2{100, 0};  // inside the 104 px flame
  g.run.job.crew[1].pos = g.run.carry.last_pos + Vec2{0, 110};  // just outside
  for (auto& m : g.run.job.crew) m.state = KyleState::Dig;

  // Broken, or not scrubbing: nobody burns.
  g.run.progress.tool_hp = 0.0;
  g.run.progress.broken_t = 100.0;
  for (int i = 0; i < 200; ++i) quirk_step(g);
  g.run.progress.tool_hp = 1.0;
  for (int i = 0; i < 200; ++i) quirk_step(g, 0);
  EXPECT_EQ(g.run.carry.fire_count, 0);

  // Catches per step at 1.5 x d; the first three fires each bring their own line,
  // later ones the last line three times in ten.
  int steps = 0, later = 0, later_told = 0;
  const std::string last(content::KYLE_FIRE[2]);
  for (int fire = 0; fire < 300; ++fire) {
    CrewMember& k = g.run.job.crew[0];
    k.state = KyleState::Dig;
    k.fire.reset();
    g.toast_queue.clear();  // the lines so far were shown: a new one is news
    const int before = count_of(g, last);
    while (k.state != KyleState::Fire) {
      quirk_step(g, 100, 1.0 / 60.0);
      ++steps;
    }
    EXPECT_EQ(g.run.carry.fire_count, fire + 1);
    ASSERT_TRUE(k.fire.has_value());
    EXPECT_DOUBLE_EQ(*k.fire, 4.0);
    EXPECT_DOUBLE_EQ(k.bubble_t, 2.0);
    EXPECT_NE(std::find(content::KYLE_FIRE_YELLS.begin(), content::KYLE_FIRE_YELLS.end(), k.bubble),
              content::KYLE_FIRE_YELLS.end());
    if (fire < 3) {
      EXPECT_EQ(g.toast_queue.back(), std::string(content::KYLE_FIRE[size_t(fire)]));
    } else {
      ++later;
      later_told += count_of(g, last) - before;
    }
    // A burning Kyle does not catch fire again.
    const int n = g.run.carry.fire_count;
    quirk_step(g);
    EXPECT_EQ(g.run.carry.fire_count, n);
  }
  EXPECT_EQ(g.run.job.crew[1].state, KyleState::Dig);
  EXPECT_NEAR(double(steps) / 300.0, 1.0 / 0.025, 6.0);
  EXPECT_NEAR(double(later_told) / later, 0.3, 0.08);
}
