// The limits of a hand in a daily run: honest play never meets them (the
// self-test bot on a week of dates, a fast scrubber with a 1000 Hz pointer),
// and what goes past them is cut to them the same way when the record is
// replayed; outside a daily run nothing is limited; a replay reads its cancel
// inside a frame.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "game/replay.h"
#include "platform/record/record.h"
#include "tests/support/test_platform.h"

namespace {

using testsupport::TestGame;

constexpr const char* DATE = "2025-01-03";

TEST(HandLimits, TheSelftestBotNeverMeetsThemAndItsRunsReplay) {
  for (const char* date : {"2027-01-04", "2027-01-06", "2027-01-07", "2027-01-09"}) {
    SCOPED_TRACE(date);
    const BotDaily bot = play_bot_daily(date);
    ASSERT_GT(bot.time, 0.0);
    EXPECT_GT(bot.hand_inputs, 1000u);
    EXPECT_EQ(bot.hand_limited, 0u);
    const DailyReplay r = replay_daily(date, bot.record);
    EXPECT_TRUE(r.cleared) << r.reason;
    EXPECT_EQ(r.time, bot.time);
  }
}

// The fastest hand a phone sees, on the smallest screen (12.3 px to the mm): scrubbing back
// and forth across the whole mountain at 12 turns a second (8,200 px/s on average and 12,800
// in the middle of each stroke, 0.67 and 1.04 m/s), a flick from corner to corner in 90 ms
// every two seconds (16,300 px/s), and lifting the finger three times a second, with the
// pointer reporting 1000 times a second and frames at 60 a second.
struct Scrub {
  uint64_t inputs = 0, limited = 0;
  double time = -1.0;
  std::string record;
};

Scrub fast_scrubber(int seconds) {
  TestGame t({"--fresh"});
  Game& g = *t.game;
  g.daily_force_date = DATE;
  g._start_daily();
  const auto at = [&g](double ms) {
    const double s = ms / 1000.0;
    const double phase = std::fmod(s, 2.0);
    if (phase >= 1.91) {  // the flick, corner to corner, in 90 ms
      const double f = (phase - 1.91) / 0.09;
      return g.scene_pos + Vec2{20 + 680 * f, 1060 - 760 * f};
    }
    const double turn = std::sin(s * 12.0 * M_PI / 2.0);
    const double row = 320 + 750 * std::fmod(s * 0.15, 1.0);
    return g.scene_pos + Vec2{360 + 340 * turn, row};
  };
  g.pointer_down(at(0));
  double ms = 0.0;
  for (int k = 0; k < seconds * 60 && g.daily_clear_time < 0.0; ++k) {
    for (int m = 0; m < 17; ++m) {
      ms += 1000.0 / 60.0 / 17.0;
      if (std::fmod(ms, 333.0) < 1000.0 / 60.0 / 17.0) {
        g.pointer_up(at(ms));
        g.pointer_down(at(ms));
      } else {
        g.pointer_motion(at(ms));
      }
    }
    t.frames(1);
  }
  Scrub out;
  out.inputs = g.run.day.hand.hand_inputs;
  out.limited = g.run.day.hand.hand_limited;
  out.time = g.daily_clear_time;
  out.record = g.daily_record;
  return out;
}

TEST(HandLimits, AFastScrubberNeverMeetsThemAndItsRunReplays) {
  const Scrub s = fast_scrubber(240);
  ASSERT_GT(s.time, 0.0) << "the scrubber did not clear the mountain";
  EXPECT_GT(s.inputs, 3000u);
  EXPECT_EQ(s.limited, 0u);
  const DailyReplay r = replay_daily(DATE, s.record);
  EXPECT_TRUE(r.cleared) << r.reason;
  EXPECT_EQ(r.time, s.time);
}

TEST(HandLimits, TheBrushLagsBehindTooFastAPointerAndCatchesUp) {
  TestGame t({"--fresh"});
  Game& g = *t.game;
  g.daily_force_date = DATE;
  g._start_daily();
  const Vec2 from{20, 700}, to{700, 700};
  g.pointer_down(g.scene_pos + from);
  // 680 px there and back within one frame: 1,360 px, past the frame's 1,000.
  g.pointer_motion(g.scene_pos + to);
  g.pointer_motion(g.scene_pos + from);
  EXPECT_EQ(g.run.day.hand.hand_limited, 1u);
  EXPECT_NEAR(g.run.carry.last_pos.x, to.x - (1000.0 - 680.0), 1.0)
      << "the brush went past its reach";
  const double lagging = g.run.carry.last_pos.x;
  t.frames(1);
  EXPECT_LT(g.run.carry.last_pos.x, lagging) << "the brush did not catch up";
  t.frames(10);
  EXPECT_NEAR(g.run.carry.last_pos.x, from.x, 0.5);
  EXPECT_EQ(g.run.day.hand.hand_limited, 1u) << "catching up is no input of its own";
}

TEST(HandLimits, PressesPastTheirRateAreNotActedOn) {
  TestGame t({"--fresh"});
  Game& g = *t.game;
  g.daily_force_date = DATE;
  g._start_daily();
  int taken = 0;
  for (int i = 0; i < 15; ++i) {
    g.pointer_down(g.scene_pos + Vec2{100.0 + 30 * i, 800});
    taken += g.run.carry.digging ? 1 : 0;
    g.pointer_up(g.scene_pos + Vec2{100.0 + 30 * i, 800});
  }
  EXPECT_EQ(taken, 10);
  t.frames(2);  // 1/30 s earns one press back
  g.pointer_down(g.scene_pos + Vec2{600, 800});
  EXPECT_TRUE(g.run.carry.digging);
}

TEST(HandLimits, PlayOutsideADailyRunIsNotLimited) {
  TestGame t({"--fresh"});
  Game& g = *t.game;
  g.pointer_down(g.scene_pos + Vec2{20, 700});
  for (int i = 0; i < 4; ++i) {
    g.pointer_motion(g.scene_pos + Vec2{700, 700});
    g.pointer_motion(g.scene_pos + Vec2{20, 700});
  }
  EXPECT_EQ(g.run.carry.last_pos.x, 20.0);
  for (int i = 0; i < 40; ++i) {
    g.pointer_up(g.scene_pos + Vec2{20, 700});
    g.pointer_down(g.scene_pos + Vec2{20, 700});
    EXPECT_TRUE(g.run.carry.digging);
  }
  EXPECT_EQ(g.run.day.hand.hand_inputs, 0u);
}

// One frame packed with two million strokes (a record the service refuses unread, as it
// holds more than a run records): a replay of it still stops soon after its cancel is set.
TEST(HandLimits, AReplayReadsItsCancelInsideAFrame) {
  std::string raw = "QMR";
  raw += char(1);
  raw += char(0);
  raw += char(std::strlen(DATE));
  raw += DATE;
  raw += char(game::REC_FRAME);
  record_put_signed(raw, 0);
  raw += char(game::REC_STROKE | game::REC_IN_FRAME);
  for (int v : {360, 700, 0, 0}) record_put_signed(raw, v * game::REC_POINT_STEPS);
  const std::string stroke =
      std::string(1, char(game::REC_STROKE | game::REC_IN_FRAME)) + std::string(4, char(0));
  for (int i = 0; i < 2000000; ++i) raw += stroke;
  raw += char(game::REC_FRAME);
  record_put_signed(raw, 0);
  raw += char(game::REC_END);
  EXPECT_NE(record_over_limits(raw), "");
  std::atomic<bool> cancel{false};
  std::thread stopper([&cancel] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel = true;
  });
  const DailyReplay r = replay_daily(DATE, pack_record(raw), &cancel);
  stopper.join();
  EXPECT_TRUE(r.cancelled) << r.reason;
  EXPECT_FALSE(r.cleared);
  EXPECT_LT(r.inputs, 2000000u) << "the frame was played to its end";
}

}  // namespace
