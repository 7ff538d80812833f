// The job lifecycle and the snow-globe cycle.
#include <gtest/gtest.h>

#include "platform/core/strfmt.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {
void clear_all_snow(Game& g) {
  for (int i : g.run.job.grid.mountain) g.run.job.grid.snow[size_t(i)] = 0;
  g.run.job.grid.snow_left = 0;
}
}  // namespace

TEST(Jobs, PayoutIsHalfTheMountainAtPlainRates) {
  struct Case {
    int globe;
    double pay;
    const char* shown;
  } cases[] = {{0, 146.70, "$146.70"}, {1, 234.72, "$234.72"}};
  for (const auto& c : cases) {
    TestGame t;
    Game& g = *t.game;
    g.run.career.globe = c.globe;
    g.run.job.grid.mountain.resize(14670);
    g.run.progress.cash = 0.0;
    g._finish_job();
    EXPECT_NEAR(g.run.progress.cash, c.pay, 1e-9);
    EXPECT_NE(g.done_text.find(std::string("Dave pays you ") + c.shown), std::string::npos);
    EXPECT_TRUE(g.run.job.job_done);
    // The cash sound and a 120 ms pulse go with it.
    EXPECT_FALSE(t.tp.audio.played.empty() && !t.tp.audio.players.empty());
  }
}

TEST(Jobs, GlobeTitleLineOnTheCompletePanel) {
  TestGame t;
  Game& g = *t.game;
  g.run.career.globe = 1;
  g.run.progress.job_idx = 2;
  g._start_job(false);
  g._finish_job();
  EXPECT_EQ(g.done_text.rfind("JOB COMPLETE!\nGlobe 2: The Hill Behind Dave's House\n", 0), 0u);
}

TEST(Jobs, NextJobAdvancesAndAnnounces) {
  TestGame t;
  Game& g = *t.game;
  g._finish_job();
  g.toast_queue = {"old"};
  g._next_job();
  EXPECT_EQ(g.run.progress.job_idx, 1);
  EXPECT_FALSE(g.run.job.job_done);
  ASSERT_EQ(g.toast_queue.size(), 1u);
  EXPECT_EQ(g.toast_queue[0], "NEW JOB: Dave's Mother-in-Law's Roof");
  // The last job leads to the ending instead.
  g.run.progress.job_idx = 7;
  g._next_job();
  EXPECT_EQ(g.run.progress.job_idx, 7);
  EXPECT_DOUBLE_EQ(g.ending_t, 0.0);
}

TEST(Jobs, RestartNeedsTwoTapsWithinThreeSeconds) {
  struct Case {
    double gap;
    bool restarts;
  } cases[] = {{2.9, true}, {3.1, false}};
  for (const auto& c : cases) {
    TestGame t;
    Game& g = *t.game;
    g.run.career.globe = 3;
    g.run.progress.cash = 50.0;
    g._restart_pressed();
    EXPECT_DOUBLE_EQ(g.run.progress.cash, 50.0);  // the first press only arms it
    t.frames(int(c.gap * 60.0 + 0.5));
    g._restart_pressed();
    SCOPED_TRACE(c.gap);
    EXPECT_EQ(g.run.progress.cash == 0.0, c.restarts);
    EXPECT_EQ(g.run.career.globe == 0, c.restarts);
    if (!c.restarts) {
      EXPECT_GT(g.restart_armed, 0.0);  // armed again
    }
  }
}

TEST(Jobs, ShakingTheGlobeOnceForTwoPresses) {
  TestGame t;
  Game& g = *t.game;
  g.run.career.collection["DAVE'S KEYS"] = true;
  g.run.progress.job_idx = 7;
  g._finish_job();
  g._show_ending();
  g._shake_the_globe();
  t.frames(30);
  g._shake_the_globe();
  t.frames(100);
  EXPECT_EQ(g.run.career.globe, 1);
  EXPECT_EQ(g.run.progress.job_idx, 0);
  EXPECT_EQ(g.run.job.grid.depth, 70);
  EXPECT_DOUBLE_EQ(g.run.progress.cash, 0.0);
  EXPECT_TRUE(g.run.career.collection.count("DAVE'S KEYS"));
  // The toasts of a new globe, in order.
  g.toast_queue.clear();
  g._globe_shaken();
  const std::vector<std::string> want = {
      "NEW JOB: Dave's Driveway", platform::strfmt(std::string(content::GLOBE_START).c_str(), 3),
      std::string(content::TOOLS[0].flavor)};
  EXPECT_EQ(g.toast_queue, want);
}

TEST(Jobs, CollectionSurvivesARestart) {
  TestGame t;
  Game& g = *t.game;
  g.run.career.collection["Garden gnome"] = true;
  g._restart_pressed();
  g._restart_pressed();
  EXPECT_TRUE(g.run.career.collection.count("Garden gnome"));
  EXPECT_FALSE(g.run.progress.ever_scrubbed);
}

TEST(Jobs, SelftestReportResetsItsCounters) {
  TestGame t({"--selftest"});
  Game& g = *t.game;
  g.run.carry.avalanches = 2;
  g.run.carry.visits = 1;
  g.run.carry.breaks = 3;
  g.run.carry.penalties = 4.5;
  clear_all_snow(g);
  g._finish_job();
  ASSERT_TRUE(t.tp.console.has_line_starting("JOB 0 'Dave's Driveway' done in "));
  const std::string& line = t.tp.console.lines.back();
  EXPECT_NE(line.find("avalanches=2 dave_visits=1 breaks=3 yellow_fines=$4.50"), std::string::npos)
      << line;
  EXPECT_EQ(g.run.carry.avalanches + g.run.carry.visits + g.run.carry.breaks, 0);
  EXPECT_DOUBLE_EQ(g.run.carry.penalties, 0.0);
}
