// The self-test bot's rules that do not need a whole run to show.
#include <gtest/gtest.h>

#include "sim/tools.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

// The limit is 1800 s, so starting at 1800.5 lets a single frame trip it. Nothing has been dug
// yet, which is why the failure line reports job 0 at 0.0%.
TEST(Bot, AJobStuckPastHalfAnHourFails) {
  TestGame t({"--selftest"});
  Game& g = *t.game;
  g.run.job.job_time = 1800.5;
  t.frames(1);
  ASSERT_TRUE(t.tp.console.exit_requested);
  EXPECT_EQ(t.tp.console.exit_status, 1);
  EXPECT_TRUE(t.tp.console.has_line_starting("SELFTEST FAIL: job 0 stuck at 0.0%"));
}

TEST(Bot, FinishedLastJobEndsTheRunOthersMoveOn) {
  TestGame t({"--selftest"});
  Game& g = *t.game;
  g.run.job.job_done = true;
  // Moved off its starting place so that the jump back to {0, 300} on the next job can be seen.
  g.bot_pos = {500, 700};
  t.frames(1);
  EXPECT_EQ(g.run.progress.job_idx, 1);
  EXPECT_EQ(g.bot_pos, (Vec2{0, 300}));
  EXPECT_FALSE(t.tp.console.exit_requested);
  // Job indexes count from 0, so 7 is the eighth and last job; finishing it ends the program with
  // status 0 instead of moving on.
  g.run.progress.job_idx = 7;
  g.run.job.job_done = true;
  t.frames(1);
  EXPECT_EQ(t.tp.console.exit_status, 0);
  EXPECT_TRUE(t.tp.console.has_line_starting("SELFTEST OK: all 8 jobs cleared in "));
}

TEST(Bot, AfterAClearedDailyRunWithAServiceItGoesOnUntilTheReply) {
  TestGame t({"--selftest", "--daily-date=2025-03-10", "--api=http://127.0.0.1:9"});
  Game& g = *t.game;
  t.frames(1);
  ASSERT_FALSE(g.run.day.daily.empty());
  const int job = g.run.progress.job_idx;
  // A real clear: the run's record must replay to it before the time is posted.
  for (int k = 0; k < 60 * 300 && !g.run.job.job_done; ++k) t.frames(1);
  ASSERT_TRUE(g.run.job.job_done);
  g.bot_pos = {500, 700};
  t.frames(1);
  EXPECT_EQ(g.run.progress.job_idx, job + 1);
  EXPECT_FALSE(g.run.job.job_done);
  EXPECT_EQ(g.bot_pos, (Vec2{0, 300}));
  EXPECT_FALSE(t.tp.console.exit_requested);
  // The post's reply is what ends the program.
  const auto& post = t.tp.http.sent.back();
  ASSERT_NE(post.req.url.find("/api/scores"), std::string::npos);
  t.tp.http.reply(post.id, 200, "{\"ok\":true}");
  EXPECT_EQ(t.tp.console.exit_status, 0);
  EXPECT_TRUE(t.tp.console.has_line_starting("POSTED 200"));
}

TEST(Bot, SweepsAndTurnsAtTheEdges) {
  TestGame t({"--selftest"});
  Game& g = *t.game;
  // One second into the cycle the bot is sweeping. From x = 710 one step would pass the edge, so x
  // is held at 720, the direction flips and the brush drops 1.4 radii for the next pass.
  g.run.job.job_time = 1.0;
  g.bot_pos = {710, 400};
  g.bot_dir = 1.0;
  g._bot(1.0 / 60.0);
  EXPECT_EQ(g.bot_dir, -1.0);
  EXPECT_DOUBLE_EQ(g.bot_pos.x, 720.0);
  EXPECT_DOUBLE_EQ(g.bot_pos.y, 400.0 + 1.4 * _radius(g.run));
  // Resting 0.8 s of every 5.8 s: the brush stays put.
  g.run.job.job_time = 5.5;
  const Vec2 before = g.bot_pos;
  g._bot(1.0 / 60.0);
  EXPECT_EQ(g.bot_pos, before);
}

TEST(Bot, TheSunCoolsBetweenEightyFiveAndFortyPercent) {
  TestGame t({"--selftest"});
  Game& g = *t.game;
  g.run.progress.tool_idx = game::SUN;
  g.run.job.job_time = 1.0;
  // The rows run in order on one game because the answer depends on the last one: 0.6 still counts
  // as cooling only because 0.9 came before it, and 0.39 ends it.
  struct Step {
    double heat;
    bool cooling;
  } steps[] = {{0.5, false}, {0.9, true}, {0.6, true}, {0.39, false}};
  for (const auto& s : steps) {
    g.run.progress.heat = s.heat;
    g._bot(1.0 / 60.0);
    EXPECT_EQ(g.bot_cooling, s.cooling) << s.heat;
  }
}
