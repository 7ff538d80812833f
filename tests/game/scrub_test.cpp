// Scrubbing: how a stroke becomes digs, how much a dig takes per frame rate
// and tool, what the player and the Kyles are paid, the avalanche stress,
// the buried-item check and the presses that must not scrub.
#include "sim/scrub.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "sim/format.h"
#include "sim/money.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

int cell_at(Vec2 p) {
  return int(p.y / game::CELL) * game::GW + int(p.x / game::CELL);
}

// A square of full plain snow around p, so patches of special snow from
// generation don't colour the results.
void plain_full(Game& g, Vec2 p, int half_cells) {
  const int cx = int(p.x / 4), cy = int(p.y / 4);
  for (int gy = cy - half_cells; gy <= cy + half_cells; ++gy) {
    for (int gx = cx - half_cells; gx <= cx + half_cells; ++gx) {
      const size_t i = size_t(gy * game::GW + gx);
      g.run.job.grid.snow_left += g.run.job.grid.depth - g.run.job.grid.snow[i];
      g.run.job.grid.snow[i] = g.run.job.grid.depth;
      g.run.job.grid.kind[i] = SnowKind::PLAIN;
    }
  }
}

int64_t snow_sum(const Game& g) {
  int64_t s = 0;
  for (int v : g.run.job.grid.snow) s += v;
  return s;
}

constexpr Vec2 MID{360, 900};  // deep inside the first job's mountain

}  // namespace

TEST(ScrubStroke, DigsFromJustPastTheStartToTheEndOnceEachCell) {
  TestGame t;
  Game& g = *t.game;
  plain_full(g, MID, 30);
  const Vec2 a = MID - Vec2{50, 0}, b = MID + Vec2{50, 0};
  const int64_t before = snow_sum(g);
  g._stroke(a, b);
  EXPECT_EQ(g.run.carry.blow_dir, (Vec2{1, 0}));
  // Teaspoon: radius 12 px (3 cells); digs 4.8 px apart, the first 4.8 px past a.
  EXPECT_EQ(g.run.job.grid.snow[size_t(cell_at(a - Vec2{11, 0}))], g.run.job.grid.depth)
      << "the start is not dug";
  EXPECT_LT(g.run.job.grid.snow[size_t(cell_at(a - Vec2{9, 0}))], g.run.job.grid.depth);
  EXPECT_LT(g.run.job.grid.snow[size_t(cell_at(b + Vec2{13, 0}))], g.run.job.grid.depth)
      << "the end is dug";
  EXPECT_EQ(g.run.job.grid.snow[size_t(cell_at(b + Vec2{15, 0}))], g.run.job.grid.depth);
  // Every cell of the band lost exactly one amount (2 at 60 fps), never two.
  int touched = 0;
  for (size_t i = 0; i < g.run.job.grid.snow.size(); ++i) {
    if (g.run.job.grid.snow[i] == g.run.job.grid.depth || g.run.job.grid.snow[i] == 0) continue;
    EXPECT_EQ(g.run.job.grid.snow[i], g.run.job.grid.depth - 2) << i;
    ++touched;
  }
  EXPECT_EQ(before - snow_sum(g), 2 * touched);
  EXPECT_EQ(g.run.carry.player_dug, 2 * touched);
  EXPECT_EQ(g.run.carry.dug_this_frame, 2 * touched);

  // A zero-length stroke digs once, at its point, and leaves the direction.
  TestGame t2;
  Game& h = *t2.game;
  plain_full(h, MID, 10);
  h._stroke(MID, MID);
  EXPECT_EQ(h.run.carry.blow_dir, (Vec2{1, 0}));
  EXPECT_EQ(h.run.job.grid.snow[size_t(cell_at(MID))], h.run.job.grid.depth - 2);
  EXPECT_EQ(h.run.carry.player_dug, 29 * 2);  // a disc of radius 3 cells holds 29 cells
}

TEST(ScrubDig, AmountFollowsFrameRateToolAndFrenzy) {
  struct Case {
    double delta;
    int tool;
    bool frenzy;
    int taken;
  } cases[] = {
      {1.0 / 30, 0, false, 4}, {1.0 / 60, 0, false, 2}, {1.0 / 144, 0, false, 1},
      {1.0 / 60, 0, true, 6},  {1.0 / 60, 2, false, 4},  // the snow shovel: 240 / 60
      {0.001, 0, false, 1},                              // never less than one unit
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.delta << " tool " << c.tool << " frenzy " << c.frenzy);
    TestGame t;
    Game& g = *t.game;
    g.run.progress.tool_idx = c.tool;
    t.frames(1, c.delta);
    plain_full(g, MID, 10);
    if (c.frenzy) g.run.job.frenzy = 5.0;
    g._on_press(MID);
    EXPECT_EQ(g.run.job.grid.snow[size_t(cell_at(MID))], g.run.job.grid.depth - c.taken);
  }
}

TEST(ScrubDig, PlayerTakesOncePerCellAndFrameKylesDoNot) {
  TestGame t;
  Game& g = *t.game;
  plain_full(g, MID, 10);
  const size_t i = size_t(cell_at(MID));
  g._on_press(MID);
  g._on_release(MID);
  g._on_press(MID);
  EXPECT_EQ(g.run.job.grid.snow[i], g.run.job.grid.depth - 2) << "second press in the same frame";
  t.frames(1);
  plain_full(g, MID, 10);
  g.run.job.grid.snow[i] = g.run.job.grid.depth;
  g._on_press(MID);
  EXPECT_EQ(g.run.job.grid.snow[i], g.run.job.grid.depth - 2) << "a new frame digs again";
  game::_clear_circle(g.run, g.world, MID, 12, 3, false);
  g._apply_effects();
  game::_clear_circle(g.run, g.world, MID, 12, 3, false);
  g._apply_effects();
  EXPECT_EQ(g.run.job.grid.snow[i], g.run.job.grid.depth - 8) << "others ignore the stamps";
  EXPECT_EQ(g.run.carry.hit_stamp[i], int32_t(t.tp.frames));
}

TEST(ScrubDig, IceGivesUpAThirdOfTheAmount) {
  const int cases[][2] = {{1, 1}, {3, 1}, {5, 1}, {6, 2}, {8, 2}, {9, 3}};
  TestGame t;
  Game& g = *t.game;
  const size_t i = size_t(cell_at(MID));
  for (const auto& c : cases) {
    g.run.job.grid.snow[i] = g.run.job.grid.depth;
    g.run.job.grid.kind[i] = game::ICE;
    EXPECT_EQ(game::_clear_circle(g.run, g.world, MID, 0, c[0], false), c[1]) << "amount " << c[0];
    g._apply_effects();
  }
  g.run.job.grid.snow[i] = 1;
  EXPECT_EQ(game::_clear_circle(g.run, g.world, MID, 0, 8, false), 1) << "never more than is there";
  g._apply_effects();
}

TEST(ScrubBrush, TouchModeLiftsTheBrushAboveTheFinger) {
  TestGame t({"--fresh", "--touch"});
  const Game& g = *t.game;
  const double cases[][2] = {{900, 790},   {970, 860},   {1000, 1000 - 110 * 150.0 / 180},
                             {1150, 1150}, {1160, 1160}, {100, -10}};
  for (const auto& c : cases)
    EXPECT_DOUBLE_EQ(game::_brush_from(g.run, g.world, Vec2{200, c[0]}).y, c[1]) << c[0];
  EXPECT_EQ(game::_brush_from(g.run, g.world, Vec2{200, 900}).x, 200);
  TestGame m;
  EXPECT_EQ(game::_brush_from(m.game->run, m.game->world, Vec2{200, 900}), (Vec2{200, 900}));
}

TEST(ScrubPointer, PressDigsOnceMotionStrokesReleaseEnds) {
  TestGame t({"--fresh", "--touch"});
  Game& g = *t.game;
  const Vec2 p{360, 800};
  plain_full(g, p, 40);
  g._on_press(p + Vec2{0, 110});
  EXPECT_TRUE(g.run.carry.digging);
  EXPECT_TRUE(g.run.progress.ever_scrubbed);
  EXPECT_EQ(g.run.carry.finger, (p + Vec2{0, 110}));
  EXPECT_EQ(g.run.carry.last_pos, p);
  EXPECT_EQ(g.run.carry.prev_pos, p);
  EXPECT_EQ(g.spray.position, p);
  EXPECT_EQ(g.run.carry.player_dug, 29 * 2);
  g._on_motion(p + Vec2{0, 150});
  EXPECT_EQ(g.run.carry.last_pos, (p + Vec2{0, 40}));
  EXPECT_EQ(g.spray.position, (p + Vec2{0, 40}));
  EXPECT_EQ(g.run.carry.blow_dir, (Vec2{0, 1}));
  EXPECT_GT(g.run.carry.player_dug, 29 * 2);
  g._on_release(p);
  EXPECT_FALSE(g.run.carry.digging);
  const int dug = g.run.carry.player_dug;
  g._on_motion(p + Vec2{0, 250});
  EXPECT_EQ(g.run.carry.player_dug, dug) << "motion without a press digs nothing";
}

TEST(ScrubPointer, PressesIgnoredWhileBlocked) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    void (*set)(Game&);
    bool scrubs;
  } cases[] = {
      {"job done", {"--fresh"}, [](Game& g) { g.run.job.job_done = true; }, false},
      {"call in progress", {"--fresh"}, [](Game& g) { g.run.progress.on_call = 2.0; }, false},
      {"self-test", {"--fresh", "--selftest"}, [](Game&) {}, false},
      {"screenshot run", {"--fresh", "--shot=/tmp/never.png"}, [](Game&) {}, false},
      {"ringing phone", {"--fresh"}, [](Game& g) { g.run.progress.ringing = 4.0; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TestGame t(c.args);
    Game& g = *t.game;
    plain_full(g, MID, 10);
    c.set(g);
    const int64_t left = g.run.job.grid.snow_left;
    g.pointer_down(MID + g.scene_pos);
    EXPECT_EQ(g.run.carry.digging, c.scrubs);
    EXPECT_EQ(g.run.progress.ever_scrubbed, c.scrubs);
    EXPECT_EQ(g.run.job.grid.snow_left < left, c.scrubs);
  }
}

TEST(ScrubPay, PlayerWithComboAndKyleByKind) {
  // Ten units of one kind; u is one unit's worth. Player at combo x1.5.
  struct Case {
    SnowKind kind;
    bool player;
    double earned_u;
    double fine_u;
  } cases[] = {
      {SnowKind::PLAIN, true, 15, 0},  {game::GOLD, true, 90, 0},
      {game::YELLOW, true, -30, 30},   {game::ICE, true, 15, 0},
      {SnowKind::PLAIN, false, 10, 0}, {game::GOLD, false, 60, 0},
      {game::YELLOW, false, 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " player " << c.player);
    TestGame t;
    Game& g = *t.game;
    const double u = _pay(g.run) / g.run.job.grid.depth;
    const size_t i = size_t(cell_at(MID));
    g.run.job.grid.snow[i] = 10;
    g.run.job.grid.kind[i] = c.kind;
    g.run.progress.cash = 100.0;
    g.run.job.combo = 4.0;
    g.run.carry.player_dig = c.player;
    EXPECT_EQ(game::_clear_circle(g.run, g.world, MID, 0, 30, false), 10);
    g._apply_effects();
    g.run.carry.player_dig = false;
    EXPECT_NEAR(g.run.progress.cash - 100.0, c.earned_u * u, 1e-12);
    EXPECT_NEAR(g.run.carry.penalties, c.fine_u * u, 1e-12);
    EXPECT_EQ(g.run.carry.u_you, c.player ? 10 : 0);
    EXPECT_EQ(g.run.carry.u_kyle, c.player ? 0 : 10);
    EXPECT_EQ(g.run.carry.yellow_units, c.player && c.kind == game::YELLOW ? 10 : 0);
    EXPECT_EQ(g.run.carry.gold_units, c.player && c.kind == game::GOLD ? 10 : 0);
    EXPECT_EQ(g.run.carry.ice_units, c.player && c.kind == game::ICE ? 10 : 0);
    EXPECT_TRUE(g.dirty);
  }
}

TEST(ScrubPay, FineStopsAtZeroCashButCountsInFull) {
  TestGame t;
  Game& g = *t.game;
  const double u = _pay(g.run) / g.run.job.grid.depth;
  const size_t i = size_t(cell_at(MID));
  g.run.job.grid.snow[i] = 10;
  g.run.job.grid.kind[i] = game::YELLOW;
  g.run.progress.cash = 5 * u;  // the fine is 30 u
  g.run.carry.player_dig = true;
  game::_clear_circle(g.run, g.world, MID, 0, 10, false);
  g._apply_effects();
  EXPECT_EQ(g.run.progress.cash, 0.0);
  EXPECT_NEAR(g.run.carry.penalties, 30 * u, 1e-12);
  // Bare ground pays nothing and changes nothing.
  g.dirty = false;
  EXPECT_EQ(game::_clear_circle(g.run, g.world, {360, 100}, 40, 10, false), 0);
  g._apply_effects();
  EXPECT_FALSE(g.dirty);
}

TEST(ScrubStress, OnlyHighDigsFromTheSecondJob) {
  for (int job : {0, 1}) {
    TestGame t;
    Game& g = *t.game;
    g.run.progress.job_idx = job;
    g.run.progress.job_seed = 7;
    g._start_job(false);
    const double line = g.run.job.grid.top_y + 0.28 * (game::PLAY_BOTTOM - g.run.job.grid.top_y);
    const Vec2 at_line{g.run.job.grid.peak_x, line};
    const Vec2 above{g.run.job.grid.peak_x, line - 30};
    plain_full(g, at_line, 6);
    plain_full(g, above, 6);
    game::_dig(g.run, g.world, at_line);
    g._apply_effects();
    EXPECT_EQ(g.run.job.stress, 0.0) << "a dig on the line builds none";
    const int before = g.run.carry.player_dug;
    game::_dig(g.run, g.world, above);
    g._apply_effects();
    const int n = g.run.carry.player_dug - before;
    ASSERT_GT(n, 0);
    EXPECT_DOUBLE_EQ(g.run.job.stress, job == 0 ? 0.0 : double(n) / g.run.job.grid.depth)
        << "job " << job;
  }
}

TEST(ScrubItems, FoundBelowThirtyPercentWithBonusAndBookLine) {
  TestGame t;
  Game& g = *t.game;
  ASSERT_FALSE(g.run.job.grid.items.empty());
  BuriedItem& it = g.run.job.grid.items[0];
  const int gx0 = int(it.rect.pos.x / 4), gx1 = int(it.rect.end().x / 4);
  const int gy0 = int(it.rect.pos.y / 4), gy1 = int(it.rect.end().y / 4);
  const int cells = (gx1 - gx0) * (gy1 - gy0);
  // Exactly 30 % of the snow left: cells * depth * 3 / 10 units, spread out.
  int64_t left = int64_t(cells) * g.run.job.grid.depth * 3 / 10;
  ASSERT_EQ(left * 10, int64_t(cells) * g.run.job.grid.depth * 3);
  for (int gy = gy0; gy < gy1; ++gy) {
    for (int gx = gx0; gx < gx1; ++gx) {
      const int v = int(std::min<int64_t>(left, g.run.job.grid.depth));
      g.run.job.grid.snow[size_t(gy * game::GW + gx)] = v;
      left -= v;
    }
  }
  g.run.progress.cash = 0.0;
  g.toast_queue.clear();
  game::_check_items(g.run, g.world);
  g._apply_effects();
  EXPECT_FALSE(it.found) << "exactly 30 % is not enough";
  g.run.job.grid.snow[size_t(gy0 * game::GW + gx0)] -= 1;
  game::_check_items(g.run, g.world);
  g._apply_effects();
  ASSERT_TRUE(it.found);
  const double bonus = it.bonus * _pay(g.run);
  EXPECT_DOUBLE_EQ(g.run.progress.cash, bonus);
  EXPECT_TRUE(g.run.career.collection.count(it.name));
  EXPECT_EQ(g.shake, 0.35);
  EXPECT_TRUE(g.bg_dirty);
  ASSERT_EQ(g.toast_queue.size(), 1u);
  EXPECT_EQ(g.toast_queue[0], it.name + "\n" + it.msg + "  (+" + game::_fmt(bonus) + ")" +
                                  "\nNew in Dave's Lost & Found!");
  // Found stays found, and pays once.
  game::_check_items(g.run, g.world);
  g._apply_effects();
  EXPECT_DOUBLE_EQ(g.run.progress.cash, bonus);

  // The same name found again (a later globe) pays but is not new to the book.
  it.found = false;
  g.toast_queue.clear();
  game::_check_items(g.run, g.world);
  g._apply_effects();
  ASSERT_EQ(g.toast_queue.size(), 1u);
  EXPECT_EQ(g.toast_queue[0], it.name + "\n" + it.msg + "  (+" + game::_fmt(bonus) + ")");
  EXPECT_DOUBLE_EQ(g.run.progress.cash, 2 * bonus);
}

TEST(ScrubItems, SelfTestReportsTheFind) {
  TestGame t({"--fresh", "--selftest"});
  Game& g = *t.game;
  ASSERT_FALSE(g.run.job.grid.items.empty());
  const Rect r = g.run.job.grid.items[0].rect;
  game::_clear_circle(g.run, g.world, r.center(), r.size.x + r.size.y, g.run.job.grid.depth, false);
  g._apply_effects();
  g.run.job.job_time = 12.4;
  game::_check_items(g.run, g.world);
  g._apply_effects();
  EXPECT_TRUE(t.tp.console.has_line_starting("  [12s] found " + g.run.job.grid.items[0].name));
}

TEST(ScrubShot, ScriptedArchClearsAndUncoversTheFirstItem) {
  TestGame t({"--shot=/tmp/quellmark-never-written.png"});
  Game& g = *t.game;
  t.frames(39);
  EXPECT_EQ(g.run.carry.finger, g.run.carry.last_pos) << "mouse mode: the finger is at the brush";
  ASSERT_FALSE(g.run.job.grid.items.empty());
  EXPECT_TRUE(g.run.job.grid.items[0].found);
  // Around the top of the arch (t = 0.5, a = (360, 750)) the snow is gone.
  ASSERT_LT(g.run.job.grid.surface[95], 760.0);
  int bare = 0;
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx)
      bare += g.run.job.grid.snow[size_t(cell_at({380.0 + 4 * dx, 780.0 + 4 * dy}))] == 0;
  }
  EXPECT_GE(bare, 22);
  EXPECT_GT(g.run.progress.cash, 0.0);
  EXPECT_GT(g.run.carry.r_you, 0.0) << "the arch counts as the player's own scrubbing";
  EXPECT_NEAR(g.run.carry.last_pos.x, 120 + 480 * 39 / 40.0, 1e-9);
  EXPECT_NEAR(g.run.carry.last_pos.y, 950 - 200 * std::sin(std::numbers::pi * 39 / 40.0), 1e-9);
}

TEST(ScrubShot, TouchFingerSitsWhereItsBrushWouldBe) {
  TestGame t({"--shot=/tmp/quellmark-never-written.png", "--touch"});
  Game& g = *t.game;
  for (int f = 1; f <= 39; ++f) {
    t.frames(1);
    const Vec2 b = game::_brush_from(g.run, g.world, g.run.carry.finger);
    g._apply_effects();
    EXPECT_NEAR(b.x, g.run.carry.last_pos.x, 1e-9) << f;
    EXPECT_NEAR(b.y, g.run.carry.last_pos.y, 1e-9) << f;
    EXPECT_GT(g.run.carry.finger.y, g.run.carry.last_pos.y) << f;
  }
}
