// Weather, Dave's visits and phone calls: weather only from the third job on
// and its cool-down, blizzard or sunny break by the bribes, the snowfall
// factor, a visit from entry to snowman to exit, and a call's ring, answer,
// decline or ring-out with its voicemail, and the calls' order in a job.
#include "sim/events.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "sim/format.h"
#include "sim/grid.h"
#include "sim/jobs.h"
#include "sim/money.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

constexpr double DT = 1.0 / 60.0;

int cell_at(Vec2 p) {
  return int(p.y / game::CELL) * game::GW + int(p.x / game::CELL);
}

// Counts from the last time played was cleared, so a test clears it just before the part it
// measures.
int plays(TestGame& t, const char* name) {
  const int id = t.game->players.at(name);
  return int(std::count(t.tp.audio.played.begin(), t.tp.audio.played.end(), id));
}

bool queued(const Game& g, const std::string& msg) {
  return std::find(g.toast_queue.begin(), g.toast_queue.end(), msg) != g.toast_queue.end();
}

// Runs the weather step for `seconds` in frames of DT.
void weather_for(Game& g, double seconds) {
  // The small margin stops a surplus frame when the summed DTs land just under the target: 0.2 s
  // must be 12 frames, not 13. Effects are applied once, after the last frame.
  for (double s = 0.0; s < seconds - 1e-9; s += DT) game::_update_weather(g.run, g.world, DT);
  g._apply_effects();
}

// Nothing else interrupts: no call, no visit, an empty toast queue.
void quiet(Game& g) {
  // Timers of 1e9 seconds cannot run out within a test, and with no toast waiting or showing, the
  // toasts found later come from the step under test.
  g.run.job.call_timer = 1e9;
  g.run.job.dave_timer = 1e9;
  g.toast_queue.clear();
  g.toast_time = 0.0;
}

}  // namespace

// job_idx counts from zero, so 2 is the third job. The cool-down starts at 70 s: 69.9 s must leave
// the weather calm and 70.1 s must not.
TEST(EventsWeather, OnlyFromTheThirdJobAfterItsCooldown) {
  for (int job : {0, 1, 2, 5}) {
    SCOPED_TRACE(job);
    TestGame t;
    Game& g = *t.game;
    g.run.progress.job_idx = job;
    weather_for(g, 69.9);
    EXPECT_EQ(g.run.progress.weather, Weather::Calm);
    weather_for(g, 0.2);
    if (job < 2) {
      EXPECT_EQ(g.run.progress.weather, Weather::Calm);
      EXPECT_DOUBLE_EQ(g.run.progress.weather_cd, 70.0) << "the cool-down waits for the third job";
      continue;
    }
    EXPECT_EQ(g.run.progress.weather, Weather::Blizzard) << "no bribes, no sunshine";
    EXPECT_GE(g.run.progress.weather_cd, 60.0);
    EXPECT_LE(g.run.progress.weather_cd, 100.0);
    // The cool-down stands still during the weather itself.
    const double cd = g.run.progress.weather_cd;
    // The blizzard began about 0.1 s before the end of the 70.1 s, so 7.9 s more bring it to the
    // very end of its 8 s and the next 0.2 s finish it.
    weather_for(g, 7.9);
    EXPECT_EQ(g.run.progress.weather, Weather::Blizzard);
    EXPECT_DOUBLE_EQ(g.run.progress.weather_cd, cd);
    weather_for(g, 0.2);
    EXPECT_EQ(g.run.progress.weather, Weather::Calm);
    EXPECT_TRUE(g.flakes.emitting);
    EXPECT_DOUBLE_EQ(g.flakes.speed_scale, 1.0);
    // The next cool-down was drawn when the blizzard began and has been running again for a little
    // under 0.2 s. This wait therefore stops just short of its end, and the 0.4 s after it goes
    // past.
    weather_for(g, cd - 0.2);
    EXPECT_EQ(g.run.progress.weather, Weather::Calm);
    weather_for(g, 0.4);
    EXPECT_NE(g.run.progress.weather, Weather::Calm);
  }
}

TEST(EventsWeather, BlizzardOrSunnyBreakWithItsEffects) {
  struct Case {
    int bribes;
    Weather weather;
  };
  // The chance of sunshine is bribes / (bribes + 3): nothing for no bribes, and 1000000 / 1000003
  // for a million, near enough to certain for one draw.
  for (const Case c : {Case{0, Weather::Blizzard}, Case{1000000, Weather::Sunny}}) {
    SCOPED_TRACE(c.bribes);
    TestGame t;
    Game& g = *t.game;
    quiet(g);
    t.tp.device.mobile = true;
    t.tp.audio.played.clear();
    g.run.progress.job_idx = 3;
    g.run.progress.bribes = c.bribes;
    // Less than one frame, so the single step below starts the weather.
    g.run.progress.weather_cd = 0.001;
    g.shake = 0.0;
    // Cleared, like the shake and the played sounds, so that what is found afterwards was caused
    // by this one step.
    g.bg_dirty = false;
    game::_update_weather(g.run, g.world, DT);
    g._apply_effects();
    ASSERT_EQ(g.run.progress.weather, c.weather);
    EXPECT_TRUE(g.bg_dirty);
    const bool blizzard = g.run.progress.weather == Weather::Blizzard;
    // The full length is still there: the step that starts the weather does not also count it
    // down.
    EXPECT_DOUBLE_EQ(g.run.carry.weather_t, blizzard ? 8.0 : 10.0);
    EXPECT_DOUBLE_EQ(_weather_mult(g.run), blizzard ? 4.0 : 0.0);
    EXPECT_EQ(g.flakes.emitting, blizzard);
    EXPECT_DOUBLE_EQ(g.flakes.speed_scale, blizzard ? 3.0 : 1.0);
    EXPECT_TRUE(queued(g, std::string(blizzard ? content::BLIZZARD_LINE : content::SUNNY_LINE)));
    EXPECT_EQ(plays(t, "rumble"), blizzard ? 1 : 0);
    EXPECT_EQ(plays(t, "found"), blizzard ? 0 : 1);
    EXPECT_EQ(t.tp.device.pulses, blizzard ? std::vector<int>{200} : std::vector<int>{});
    EXPECT_DOUBLE_EQ(g.shake, blizzard ? 0.3 : 0.0);

    // Cleared again, because the end of the weather must ask for a redraw of its own.
    g.bg_dirty = false;
    // One frame more than the time left, so that rounding cannot leave the weather still running.
    weather_for(g, g.run.carry.weather_t + DT);
    EXPECT_EQ(g.run.progress.weather, Weather::Calm);
    EXPECT_DOUBLE_EQ(_weather_mult(g.run), 1.0);
    EXPECT_TRUE(g.flakes.emitting);
    EXPECT_DOUBLE_EQ(g.flakes.speed_scale, 1.0);
    EXPECT_TRUE(g.bg_dirty);
  }
}

TEST(EventsWeather, BribesMakeSunnyBreaksLikelier) {
  // Share of sunny breaks is bribes / (bribes + 3), over many weathers.
  struct Case {
    int bribes;
    double share;
  };
  for (const Case c : {Case{0, 0.0}, Case{1, 0.25}, Case{3, 0.5}, Case{9, 0.75}}) {
    SCOPED_TRACE(c.bribes);
    TestGame t;
    Game& g = *t.game;
    // A fixed seed makes the draws repeat, so the measured share is the same on every run.
    g.run.rand.seed(1234);
    g.run.progress.job_idx = 2;
    g.run.progress.bribes = c.bribes;
    int sunny = 0;
    const int n = 600;
    for (int k = 0; k < n; ++k) {
      // Forcing calm and a spent cool-down makes each pass start a new weather, giving 600 draws
      // without waiting through any of them.
      g.run.progress.weather = Weather::Calm;
      g.run.progress.weather_cd = 0.0;
      game::_update_weather(g.run, g.world, DT);
      g._apply_effects();
      sunny += g.run.progress.weather == Weather::Sunny;
    }
    // At a share of 0.5 the standard deviation over 600 draws is about 0.02, so 0.06 leaves room
    // for three of them.
    EXPECT_NEAR(double(sunny) / n, c.share, 0.06);
  }
}

TEST(EventsWeather, BlizzardQuadruplesTheSnowfallSunshineStopsIt) {
  // One short frame's growth of the snowfall accumulator, too small for a tick.
  struct Case {
    Weather weather;
    double mult;
  };
  // Filled in by the calm case, which must therefore stay first in the list: the other two are
  // compared with it.
  double normal = 0.0;
  for (const Case c :
       {Case{Weather::Calm, 1.0}, Case{Weather::Blizzard, 4.0}, Case{Weather::Sunny, 0.0}}) {
    SCOPED_TRACE(c.mult);
    TestGame t;
    Game& g = *t.game;
    quiet(g);
    g.run.progress.weather = c.weather;
    // Keeps the blizzard or the sunshine from ending during the measured frame.
    g.run.carry.weather_t = 1e9;
    EXPECT_DOUBLE_EQ(_weather_mult(g.run), c.mult);
    g.run.carry.fall_accum = 0.0;
    t.frames(1, 1.0 / 2000.0);
    // If a whole tick built up, the accumulator would no longer show the plain growth of one
    // frame, and the ratios below would mean nothing.
    ASSERT_LT(g.run.carry.fall_accum, 1.0);
    if (c.mult == 1.0) {
      normal = g.run.carry.fall_accum;
      ASSERT_GT(normal, 0.0);
    }
    EXPECT_NEAR(g.run.carry.fall_accum, c.mult * normal, 1e-12);
  }
}

TEST(EventsDave, NoVisitWhileAllTheGroundIsSnowy) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  // Every mountain cell gets at least one unit, which leaves no bare spot for a visit.
  for (int i : g.run.job.grid.mountain)
    g.run.job.grid.snow[size_t(i)] = std::max(g.run.job.grid.snow[size_t(i)], 1);
  g.run.job.dave_timer = 0.001;
  game::_update_dave(g.run, g.world, DT);
  g._apply_effects();
  EXPECT_FALSE(g.run.job.dave.has_value());
  // The timer is drawn again even when no visit comes of it, so the search is not repeated on
  // every frame.
  EXPECT_GE(g.run.job.dave_timer, 60.0) << "a failed attempt waits for the next";
  EXPECT_LE(g.run.job.dave_timer, 95.0);
  EXPECT_TRUE(g.toast_queue.empty());
}

TEST(EventsDave, WalksInBuildsASnowmanAndLeaves) {
  // Only one half of the mountain is cleared; he enters from the far side.
  struct Case {
    // With the left side cleared he must come in from the right at x = 760, and with the right
    // side cleared from the left at x = -40.
    bool clear_left;
    double entry;
  };
  for (const Case c : {Case{true, 760.0}, Case{false, -40.0}}) {
    SCOPED_TRACE(c.clear_left ? "cleared left" : "cleared right");
    TestGame t;
    Game& g = *t.game;
    quiet(g);
    // The strip between x = 300 and 420 keeps its snow in both cases, so the two sides stay
    // clearly apart. snow_left goes down with the cells to keep the total true.
    for (int i : g.run.job.grid.mountain) {
      const bool left = game::_cell_pos(i).x < 300.0;
      const bool right = game::_cell_pos(i).x > 420.0;
      const bool cleared = c.clear_left ? left : right;
      if (cleared) {
        g.run.job.grid.snow_left -= g.run.job.grid.snow[size_t(i)];
        g.run.job.grid.snow[size_t(i)] = 0;
      }
    }
    t.tp.audio.played.clear();
    g.run.job.dave_timer = 0.001;
    game::_update_dave(g.run, g.world, DT);
    g._apply_effects();
    ASSERT_TRUE(g.run.job.dave.has_value());
    // A copy, because the visit in the job moves on and is gone by the end, while the target and
    // the entry are still needed for the checks.
    const DaveVisit v = *g.run.job.dave;
    EXPECT_EQ(v.state, DaveState::In);
    // He leaves by the side he came in from, so the exit is already the entry point.
    EXPECT_DOUBLE_EQ(v.exit, c.entry);
    EXPECT_EQ(v.pos, (Vec2{c.entry, v.target.y}));
    EXPECT_EQ(g.run.job.grid.snow[size_t(cell_at(v.target - Vec2{0, 20}))], 0)
        << "the spot is cleared ground";
    EXPECT_GE(g.run.job.dave_timer, 60.0);
    ASSERT_EQ(g.toast_queue.size(), 1u);
    const auto& start = content::DAVE_VISIT_START;
    // substr(6) drops the six characters of "DAVE: ", which leaves the bare line to look up in the
    // content list.
    EXPECT_NE(std::find(start.begin(), start.end(), g.toast_queue[0].substr(6)), start.end());
    EXPECT_EQ(g.toast_queue[0].rfind("DAVE: ", 0), 0u);

    // Walking in at 170 px/s.
    const double walk = std::abs(v.target.x - c.entry) / 170.0;
    int frames = 0;
    // The frame limit turns a visit that never arrives into a failed check instead of an endless
    // loop.
    while (g.run.job.dave->state == DaveState::In && frames < 10000) {
      game::_update_dave(g.run, g.world, DT);
      g._apply_effects();
      ++frames;
    }
    EXPECT_NEAR(frames * DT, walk, 2 * DT);
    EXPECT_EQ(g.run.job.dave->pos, v.target);
    EXPECT_EQ(g.run.job.dave->state, DaveState::Build);

    // Building: the spray flies at his side, then three discs of fresh snow.
    const int64_t left_before = g.run.job.grid.snow_left;
    frames = 0;
    while (g.run.job.dave->state == DaveState::Build && frames < 1000) {
      // Zeroed before each step, so that the 1 seen afterwards was set by that very step.
      g.run.carry.dug_this_frame = 0;
      game::_update_dave(g.run, g.world, DT);
      g._apply_effects();
      ++frames;
      // Skipped on the last frame: the step that finishes the snowman has already changed his
      // state, so the spray and dig checks no longer apply.
      if (g.run.job.dave->state == DaveState::Build) {
        EXPECT_EQ(g.spray.position, (g.run.job.dave->pos + Vec2{30, -20}));
        EXPECT_EQ(g.run.carry.dug_this_frame, 1);
      }
    }
    EXPECT_NEAR(frames, 96, 1) << "1.6 s of building";
    EXPECT_EQ(g.run.carry.visits, 1);
    EXPECT_EQ(plays(t, "trombone"), 1);
    ASSERT_EQ(g.toast_queue.size(), 2u);
    const auto& end = content::DAVE_VISIT_END;
    EXPECT_EQ(g.toast_queue[1].rfind("DAVE: ", 0), 0u);
    EXPECT_NE(std::find(end.begin(), end.end(), g.toast_queue[1].substr(6)), end.end());
    EXPECT_GT(g.run.job.grid.snow_left, left_before) << "the snowman is snow to scrub again";
    const int body = cell_at(v.target + Vec2{36, -6});
    // The body lies 36 to the right of the target and 6 above it, which may be off the mountain.
    // The depth is checked only when that cell belongs to it.
    if (std::find(g.run.job.grid.mountain.begin(), g.run.job.grid.mountain.end(), body) !=
        g.run.job.grid.mountain.end()) {
      EXPECT_EQ(g.run.job.grid.snow[size_t(body)], g.run.job.grid.depth) << "full depth";
    }

    // Leaving along his height, back to where he came in.
    const double y = g.run.job.dave->pos.y;
    frames = 0;
    // The visit is an optional that the last step empties, so it is tested again after the step,
    // before his height is read.
    while (g.run.job.dave && frames < 10000) {
      game::_update_dave(g.run, g.world, DT);
      g._apply_effects();
      if (g.run.job.dave) {
        EXPECT_DOUBLE_EQ(g.run.job.dave->pos.y, y);
      }
      ++frames;
    }
    EXPECT_FALSE(g.run.job.dave.has_value());
    // The way out is as long as the way in, so it must take the same time.
    EXPECT_NEAR(frames * DT, walk, 2 * DT);
  }
}

TEST(EventsCalls, RingsFourTimesThenLeavesAVoicemail) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  t.tp.device.mobile = true;
  g.run.job.call_timer = 0.001;
  game::_update_calls(g.run, g.world, DT);
  g._apply_effects();
  ASSERT_GT(g.run.progress.ringing, 0.0);
  EXPECT_DOUBLE_EQ(g.run.progress.ringing, 6.0);
  EXPECT_EQ(g.run.carry.ring_line, std::string(_job(g.run).calls[0]));
  EXPECT_EQ(g.run.job.call_idx, 1);
  EXPECT_TRUE(g.panels_ui.ring_panel->visible());

  // Cleared after the step that started the call, so the loop sees just the rings and pulses of
  // the countdown.
  t.tp.audio.played.clear();
  t.tp.device.pulses.clear();
  int frames = 0;
  std::vector<int> ring_frames;
  while (g.run.progress.ringing > 0.0 && frames < 1000) {
    // Comparing the count before and after the step finds the frames in which a ring was played.
    const int before = plays(t, "ring");
    game::_update_calls(g.run, g.world, DT);
    g._apply_effects();
    ++frames;
    if (plays(t, "ring") > before) ring_frames.push_back(frames);
  }
  EXPECT_NEAR(frames * DT, 6.0, 1.5 * DT);
  // At once, then every 1.6 s (a frame late now and then, as the countdown is in floats).
  ASSERT_EQ(ring_frames.size(), 4u);
  // Rings are due at frames 1, 97, 193 and 289. A fifth would fall on frame 385, after the 360
  // frames of the 6 s have run out.
  for (size_t k = 0; k < 4; ++k) EXPECT_NEAR(ring_frames[k], 1 + 96 * int(k), 1 + int(k)) << k;
  EXPECT_EQ(t.tp.device.pulses, (std::vector<int>{80, 80, 80, 80}));
  EXPECT_FALSE(g.panels_ui.ring_panel->visible());
  // A call that rings out is treated as a decline: it is counted, leaves the voicemail and sets
  // the same 10 s wait as a first decline.
  EXPECT_EQ(g.run.progress.declines, 1);
  EXPECT_DOUBLE_EQ(g.run.job.call_timer, 10.0);
  ASSERT_FALSE(g.toast_queue.empty());
  EXPECT_EQ(g.toast_queue.back(), "Voicemail from Dave: \"" + g.run.carry.ring_line + "\"");
}

TEST(EventsCalls, DeclinesBringTheNextCallSooner) {
  // The wait goes by the declines before this one: 10 s, then 7, then 5, and it stays at 5 however
  // many more there are. The extra sentence in the voicemail comes from the second decline on.
  struct Case {
    int declines_before;
    bool soon;
    double next;
  };
  for (const Case c :
       {Case{0, false, 10.0}, Case{1, true, 7.0}, Case{2, true, 5.0}, Case{6, true, 5.0}}) {
    SCOPED_TRACE(c.declines_before);
    TestGame t;
    Game& g = *t.game;
    quiet(g);
    g.run.progress.declines = c.declines_before;
    // The call is set up by hand here, so its line, its remaining time and its panel all have to
    // be put in place.
    g.run.carry.ring_line = "Is it snowing?";
    g.run.progress.ringing = 3.0;
    g.panels_ui.ring_panel->show();
    g._decline_call();
    EXPECT_DOUBLE_EQ(g.run.progress.ringing, 0.0);
    EXPECT_FALSE(g.panels_ui.ring_panel->visible());
    EXPECT_EQ(g.run.progress.declines, c.declines_before + 1);
    EXPECT_DOUBLE_EQ(g.run.job.call_timer, c.next);
    EXPECT_DOUBLE_EQ(g.run.progress.on_call, 0.0);
    ASSERT_EQ(g.toast_queue.size(), 1u);
    EXPECT_EQ(g.toast_queue[0], std::string("Voicemail from Dave: \"Is it snowing?\"") +
                                    (c.soon ? " He'll call back. Soon." : ""));
  }
}

TEST(EventsCalls, AnsweringTipsAndPausesTheJob) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  // A toast on show and another waiting, so the test can tell that the answer goes ahead of both.
  g._toast("something else first");
  g.toast_time = 2.0;
  g.run.progress.declines = 2;
  g.run.carry.digging = true;
  g.run.job.call_timer = 0.001;
  t.frames(1);
  ASSERT_GT(g.run.progress.ringing, 0.0);
  const std::string line = g.run.carry.ring_line;
  const double cash = g.run.progress.cash;
  const double tip = _call_tip(g.run);
  ASSERT_GT(tip, 0.0);
  t.tp.audio.played.clear();
  g._answer_call();
  EXPECT_DOUBLE_EQ(g.run.progress.ringing, 0.0);
  EXPECT_FALSE(g.panels_ui.ring_panel->visible());
  EXPECT_DOUBLE_EQ(g.run.progress.on_call, 3.5);
  EXPECT_FALSE(g.run.carry.digging);
  EXPECT_EQ(g.run.progress.declines, 0);
  EXPECT_DOUBLE_EQ(g.run.progress.cash, cash + tip);
  EXPECT_GE(g.run.job.call_timer, 16.0);
  EXPECT_LE(g.run.job.call_timer, 22.0);
  EXPECT_EQ(plays(t, "cash"), 1);
  ASSERT_FALSE(g.toast_queue.empty());
  // Dave's line is put at the front of the queue and the running toast's time is cut to zero, so
  // that it is shown on the next frame.
  EXPECT_EQ(g.toast_queue[0],
            "DAVE: " + line + "\n(He tips you " + game::_fmt(tip) + " for listening.)");
  EXPECT_DOUBLE_EQ(g.toast_time, 0.0);

  // The pause: the job stands still, the toasts go on.
  const double job_time = g.run.job.job_time;
  const double call_timer = g.run.job.call_timer;
  const double fall = g.run.carry.fall_accum;
  const int64_t left = g.run.job.grid.snow_left;
  t.frames(1);
  // The label shows the line without its "DAVE: " prefix.
  EXPECT_EQ(g.hud_ui.toast_lbl->text(),
            line + "\n(He tips you " + game::_fmt(tip) + " for listening.)");
  // With the frame before, this makes 201 frames, or 3.35 s, still inside the 3.5 s pause.
  t.frames(200);
  EXPECT_DOUBLE_EQ(g.run.job.job_time, job_time);
  EXPECT_DOUBLE_EQ(g.run.job.call_timer, call_timer);
  EXPECT_DOUBLE_EQ(g.run.carry.fall_accum, fall);
  EXPECT_EQ(g.run.job.grid.snow_left, left);
  EXPECT_DOUBLE_EQ(g.run.progress.cash, cash + tip);
  t.frames(20);  // 3.67 s in all
  EXPECT_LE(g.run.progress.on_call, 0.0);
  EXPECT_GT(g.run.job.job_time, job_time);

  // Nothing to answer once it has stopped ringing.
  const double after = g.run.progress.cash;
  // A second answer must not pay the tip again.
  g._answer_call();
  EXPECT_DOUBLE_EQ(g.run.progress.cash, after);
}

TEST(EventsCalls, AJobsLinesRingInTurnAndAJobStartBeginsAgain) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  const auto& lines = _job(g.run).calls;
  ASSERT_FALSE(lines.empty());
  const size_t n = lines.size();
  for (size_t k = 0; k < 2 * n + 1; ++k) {
    g.run.job.call_timer = 0.001;
    game::_update_calls(g.run, g.world, DT);
    g._apply_effects();
    ASSERT_GT(g.run.progress.ringing, 0.0);
    EXPECT_EQ(g.run.carry.ring_line, std::string(lines[k % n])) << k;
    EXPECT_EQ(g.run.job.call_idx, int(k + 1));
    // Ends the ringing so that the next pass can start a call. The wait it sets is overwritten at
    // the top of the loop.
    g._decline_call();
  }
  g._start_job(false);
  EXPECT_EQ(g.run.job.call_idx, 0);
  EXPECT_DOUBLE_EQ(g.run.job.call_timer, 5.0);
  // The first call of a job rings 5 s in.
  int frames = 0;
  while (g.run.progress.ringing <= 0.0 && frames < 1000) {
    game::_update_calls(g.run, g.world, DT);
    g._apply_effects();
    ++frames;
  }
  EXPECT_NEAR(frames * DT, 5.0, 1.5 * DT);
  EXPECT_EQ(g.run.carry.ring_line, std::string(_job(g.run).calls[0]));
}

TEST(EventsLifecycle, AJobStartKeepsTheWeatherAndTheCallAResetEndsThem) {
  // Both cases start from the same sunny weather and ringing phone; just the last call differs. A
  // new job leaves them running, while a run reset brings back calm, the 70 s cool-down, no
  // declines and a silent phone.
  struct Case {
    bool reset;
  };
  for (const Case c : {Case{false}, Case{true}}) {
    SCOPED_TRACE(c.reset ? "run reset" : "job start");
    TestGame t;
    Game& g = *t.game;
    g.run.progress.job_idx = 2;
    g.run.progress.weather = Weather::Sunny;
    g.run.carry.weather_t = 6.0;
    g.run.progress.weather_cd = 41.0;
    // Sunshine stops the flakes, so the state set by hand has to match. After a reset they must
    // fall again.
    g.flakes.emitting = false;
    g.run.progress.declines = 2;
    g.run.progress.ringing = 3.0;
    g.panels_ui.ring_panel->show();
    if (c.reset) {
      g._reset_run();
    } else {
      g._start_job(false);
    }
    EXPECT_EQ(g.run.progress.weather, c.reset ? Weather::Calm : Weather::Sunny);
    EXPECT_DOUBLE_EQ(g.run.progress.weather_cd, c.reset ? 70.0 : 41.0);
    EXPECT_EQ(g.flakes.emitting, c.reset);
    EXPECT_EQ(g.run.progress.declines, c.reset ? 0 : 2);
    EXPECT_DOUBLE_EQ(g.run.progress.ringing, c.reset ? 0.0 : 3.0);
    EXPECT_EQ(g.panels_ui.ring_panel->visible(), !c.reset);
    EXPECT_FALSE(g.run.job.dave.has_value());
  }
}
