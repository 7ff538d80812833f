// Start-up, the command-line switches and the frame loop's clockwork: the
// wobble tick, the drifting clouds, the screen shake and the first toasts.
#include <gtest/gtest.h>

#include "drawing/crude.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

TEST(Switches, TableRulesAndRanges) {
  // The expected values also show the limits: job 12 is held to 7, tool -4 to 0, rank 9 to 4 and
  // 99 Kyles to 40. Text that is no number reads as 0, "2x5" reads as 2, and of a repeated switch
  // the last one wins, so 7 then -1 gives 0.
  struct Case {
    std::vector<std::string> args;
    int job, tool, rank, globe, kyles;
    bool selftest, selftest_save, touch;
  } cases[] = {
      {{"--fresh"}, 0, 0, 0, 0, 0, false, false, false},
      {{"--fresh", "--shot-job=3", "--shot-tool=5", "--shot-rank=2"},
       3,
       5,
       2,
       0,
       0,
       false,
       false,
       false},
      {{"--fresh", "--shot-job=12", "--shot-tool=-4", "--shot-rank=9"},
       7,
       0,
       4,
       0,
       0,
       false,
       false,
       false},
      {{"--fresh", "--shot-job=abc", "--globe=2"}, 0, 0, 0, 2, 0, false, false, false},
      {{"--fresh", "--shot-kyles=7", "--shot-kyles=-1"}, 0, 0, 0, 0, 0, false, false, false},
      {{"--fresh", "--shot-kyles=7"}, 0, 0, 0, 0, 7, false, false, false},
      {{"--fresh", "--shot-kyles=99"}, 0, 0, 0, 0, 40, false, false, false},
      // Exact switches only match exactly; unknown arguments are ignored.
      {{"--fresh", "--selftestx", "--touchy", "--bogus=1"}, 0, 0, 0, 0, 0, false, false, false},
      {{"--fresh", "--selftest", "--selftest-save", "--touch"}, 0, 0, 0, 0, 0, true, true, true},
      {{"--fresh", "--shot-job=2x5"}, 2, 0, 0, 0, 0, false, false, false},
  };
  for (const auto& c : cases) {
    // A new game per row, so no switch leaks from one case into the next.
    TestGame t(c.args);
    const Game& g = *t.game;
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(g.run.progress.job_idx, c.job);
    EXPECT_EQ(g.run.progress.tool_idx, c.tool);
    EXPECT_EQ(g.run.progress.kyle_rank, c.rank);
    EXPECT_EQ(g.run.career.globe, c.globe);
    EXPECT_EQ(g.run.progress.kyles, c.kyles);
    EXPECT_EQ(g.selftest, c.selftest);
    EXPECT_EQ(g.selftest_save, c.selftest_save);
    EXPECT_EQ(g.world.touch, c.touch);
  }
}

TEST(Switches, ValuesAndPendingDaily) {
  TestGame t({"--fresh", "--shot=/tmp/x.png", "--shot-event=menu", "--api=http://127.0.0.1:9",
              "--daily-date=2025-01-05"});
  const Game& g = *t.game;
  EXPECT_EQ(g.shot_path, "/tmp/x.png");
  EXPECT_EQ(g.shot_event, ShotEvent::Menu);
  EXPECT_EQ(g.api_base, "http://127.0.0.1:9");
  // Set because --api was given, apart from the address itself.
  EXPECT_TRUE(g.api_override);
  EXPECT_EQ(g.daily_force_date, "2025-01-05");
  // A forced date also asks for the daily run to start; here it is still pending after start-up.
  EXPECT_TRUE(g.pending_daily_start);
}

// Built by hand rather than with TestGame, because the device must already report itself as mobile
// when startup() runs. No --touch is passed, so touch can only come from the device.
TEST(Startup, MobileTurnsTouchOnAndFirstToastsComeInOrder) {
  testsupport::TestPlatform tp;
  tp.device.mobile = true;
  auto plat = tp.platform();
  Game g(plat);
  g.startup({"--fresh"});
  EXPECT_TRUE(g.world.touch);
  ASSERT_GE(g.toast_queue.size(), 2u);
  EXPECT_EQ(g.toast_queue[0], "NEW JOB: Dave's Driveway");
  EXPECT_EQ(g.toast_queue[1], std::string(content::TOOLS[0].flavor));
  ASSERT_EQ(g.clouds.size(), 3u);
  for (int k = 0; k < 3; ++k) {
    EXPECT_DOUBLE_EQ(g.clouds[size_t(k)].y, 300.0 + 70.0 * k);
    EXPECT_GE(g.clouds[size_t(k)].x, -100.0);
    EXPECT_LE(g.clouds[size_t(k)].x, 720.0);
    EXPECT_GE(g.clouds[size_t(k)].v, 8.0);
    EXPECT_LE(g.clouds[size_t(k)].v, 18.0);
  }
}

TEST(FrameLoop, WobbleTickEveryEighthFrameAndCloudsDrift) {
  TestGame t;
  Game& g = *t.game;
  g.clouds[0].x = 100.0;
  g.clouds[0].v = 12.0;
  // The boil counter is a global shared by every game in the process, so it is compared with its
  // value at the start and not with 0.
  const int64_t boil0 = crude::boil;
  t.frames(7);
  EXPECT_EQ(crude::boil, boil0);
  t.frames(1);
  EXPECT_EQ(crude::boil, boil0 + 1);
  // One wobble tick moves a cloud by an eighth of a second of its speed: 100 + 12 * 0.125 = 101.5.
  // Clouds move on the tick, not on each frame.
  EXPECT_DOUBLE_EQ(g.clouds[0].x, 101.5);
  // Eight frames last 0.1333 s, a little over 0.125 s. The timer restarts from 0 and drops the
  // excess; carrying it over would make some later ticks come after seven frames.
  EXPECT_DOUBLE_EQ(g.boil_timer, 0.0);
  t.frames(8);
  EXPECT_EQ(crude::boil, boil0 + 2);
  // Past x = 870 a cloud reappears at the left.
  g.clouds[1].x = 869.0;
  // The wrap spans 1020 px, from -150 to 870: 869 + 2 = 871 becomes -149, and going left -149 - 2
  // = -151 becomes 869. The overshoot is kept, so the cloud does not land on the edge itself.
  g.clouds[1].v = 16.0;
  g._wobble_tick();
  EXPECT_DOUBLE_EQ(g.clouds[1].x, -149.0);
  g.clouds[1].x = -149.0;
  g.clouds[1].v = -16.0;
  g._wobble_tick();
  EXPECT_DOUBLE_EQ(g.clouds[1].x, 869.0);
}

TEST(FrameLoop, ShakeStaysWithinItsStrengthAndSettles) {
  TestGame t;
  Game& g = *t.game;
  for (int k = 0; k < 50; ++k) {
    // The frame takes 1/60 s off before the offset is drawn, leaving 0.175. The bound of 3.5 px is
    // 20 px per unit of shake. Offsets are random, hence the fifty rounds.
    g.shake = 0.175 + 1.0 / 60.0;
    t.frames(1);
    const Vec2 off = g.scene_pos - g.base_pos;
    EXPECT_LE(std::abs(off.x), 3.5 + 1e-9);
    EXPECT_LE(std::abs(off.y), 3.5 + 1e-9);
  }
  // Less than one frame's worth, so the shake runs out within this frame and the scene must sit
  // exactly on its base position.
  g.shake = 0.01;
  t.frames(1);
  EXPECT_EQ(g.scene_pos, g.base_pos);
}

// Calm motion holds every outline still through the wobble ticks (the clouds drift on) and
// keeps the scene at base_pos however hard it shakes; the shake still draws its numbers, so
// the game's draws come out as in a run without it.
TEST(FrameLoop, CalmMotionHoldsTheBoilAndTheShake) {
  TestGame calm({"--fresh", "--seed=11", "--calm"});
  // The same seed as the calm game, so that the two can be compared draw for draw at the end.
  TestGame lively({"--fresh", "--seed=11"});
  auto run = [](TestGame& t, bool& moved) {
    for (int k = 0; k < 40; ++k) {
      // Set again before each frame so the shake never dies down during the run.
      t.game->shake = 0.5;
      t.frames(1);
      moved = moved || t.game->scene_pos != t.game->base_pos;
    }
  };
  const int64_t boil0 = crude::boil;
  const int64_t ticks0 = calm.game->wobble_ticks;
  const double cloud0 = calm.game->clouds[0].x;
  bool calm_moved = false;
  // The calm game runs to its end before the lively one starts. Both share the global boil
  // counter, so mixing their frames would hide which one moved it.
  run(calm, calm_moved);
  EXPECT_EQ(crude::boil, boil0);
  // 40 frames at one tick per eight frames make 5 ticks. They are counted even in calm motion;
  // only the boil stands still.
  EXPECT_EQ(calm.game->wobble_ticks, ticks0 + 5);
  EXPECT_NE(calm.game->clouds[0].x, cloud0);
  EXPECT_FALSE(calm_moved);
  bool lively_moved = false;
  run(lively, lively_moved);
  EXPECT_EQ(crude::boil, boil0 + 5);
  EXPECT_TRUE(lively_moved);
  // Equal next numbers mean both games have drawn equally often from each stream. Skipping the
  // shake's draws in calm motion would shift the effects stream and fail here.
  EXPECT_EQ(calm.game->world.fx_rand.next_u64(), lively.game->world.fx_rand.next_u64());
  EXPECT_EQ(calm.game->run.rand.next_u64(), lively.game->run.rand.next_u64());
  EXPECT_EQ(calm.game->run.job.grid.snow, lively.game->run.job.grid.snow);
}

TEST(FrameLoop, DuringACallTheJobStandsStill) {
  TestGame t;
  Game& g = *t.game;
  t.frames(3);
  const double job_time = g.run.job.job_time;
  const double save_timer = g.save_timer;
  g.run.progress.on_call = 1.0;
  g.shake = 0.3;
  // Half a second of frames inside a one-second call, so the call is still going at the end and no
  // play time can slip in after it.
  t.frames(30);
  EXPECT_DOUBLE_EQ(g.run.job.job_time, job_time);
  EXPECT_LT(g.save_timer, save_timer);  // the autosave countdown carries on
  EXPECT_LT(g.shake, 0.3);
  EXPECT_LT(g.run.progress.on_call, 1.0);
}

TEST(FrameLoop, CompletionAtNinetyThreePercent) {
  TestGame t;
  Game& g = *t.game;
  // Leave exactly 7 % of the snow: the job completes.
  const int64_t keep = int64_t(double(g.run.job.grid.snow_total) * 0.07);
  int64_t removed = 0;
  for (int i : g.run.job.grid.mountain) {
    // Whole cells are emptied, so the loop stops at the kept amount or slightly below it, never
    // above.
    if (g.run.job.grid.snow_left <= keep) break;
    removed += g.run.job.grid.snow[size_t(i)];
    // The running count is separate from the cells and must go down with them; the two would
    // disagree otherwise.
    g.run.job.grid.snow_left -= g.run.job.grid.snow[size_t(i)];
    g.run.job.grid.snow[size_t(i)] = 0;
  }
  ASSERT_GT(removed, 0);
  t.frames(1);
  EXPECT_TRUE(g.run.job.job_done);
}
