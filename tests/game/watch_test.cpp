// Watching a kept run: the run plays in the scene to the time on its row whatever the player
// presses meanwhile, at any of the speeds; nothing is posted or kept as the player's own; the
// player's own game comes back on leaving; and a run's reply from the service is checked
// whole before anything is watched.
#include <gtest/gtest.h>

#include "game/replay.h"
#include "platform/record/record.h"
#include "tests/support/test_platform.h"

namespace {

using testsupport::TestGame;

constexpr const char* DATE = "2025-01-03";

const BotDaily& bot_run() {
  static const BotDaily bot = play_bot_daily(DATE);
  return bot;
}

// A run scrubbed by hand: the pointer held down and swept across the snow, so that the
// record's run is digging while it is watched (the bot's strokes never are).
const BotDaily& hand_run() {
  static const BotDaily run = [] {
    TestGame t({"--fresh", "--api=http://127.0.0.1:9"});
    Game& g = *t.game;
    g.daily_force_date = DATE;
    g._start_daily();
    Vec2 p{10, 310};
    double dir = 1.0;
    g.pointer_down(g.scene_pos + p);
    for (int k = 0; k < 60 * 400 && g.daily_clear_time < 0.0; ++k) {
      if (g.run.progress.ringing > 0.0) g._decline_call();
      if (g.run.progress.tool_hp <= 0.0) g._buy_tool();
      for (int m = 0; m < 3; ++m) {
        p.x += dir * 9.0;
        if (p.x > 715.0 || p.x < 5.0) {
          dir = -dir;
          p.y += 30.0;
          if (p.y > 1070.0) p.y = 310.0;
        }
        g.pointer_motion(g.scene_pos + p);
      }
      t.frames(1);
    }
    BotDaily out;
    out.record = g.daily_record;
    out.time = g.daily_clear_time;
    return out;
  }();
  return run;
}

std::string run_reply(const std::string& record, double score, const std::string& extra = "") {
  return "{\"board\":\"daily:" + std::string(DATE) +
         "\",\"rank\":3,\"name\":\"Vessik\",\"score\":" + std::to_string(score) +
         ",\"meta\":\"Kyles On Strike\",\"version\":\"dev\",\"replay\":\"" +
         platform::base64_encode(record) + "\"" + extra + "}";
}

// Presses all over the screen, the corner's buttons and the call panel among them, but for
// the watch's own bar (in the purchase bar's place).
void press_around(TestGame& t, int k) {
  const Vec2 at{double(40 + (k * 53) % 640), double(20 + (k * 97) % 1060)};
  t.game->pointer_down(at);
  t.game->pointer_motion(at + Vec2{30, 10});
  t.game->pointer_up(at + Vec2{30, 10});
}

TEST(Watch, AKeptRunPlaysToTheTimeOnItsRowAndTheGameComesBack) {
  struct Case {
    const char* what;
    const BotDaily& run;
    double speed;
  };
  for (const Case& c :
       {Case{"the bot's run at 1x", bot_run(), 1.0}, Case{"the bot's run at 8x", bot_run(), 8.0},
        Case{"a run by hand at 2x", hand_run(), 2.0}}) {
    SCOPED_TRACE(c.what);
    ASSERT_GT(c.run.time, 0.0);
    const auto raw = unpack_record(c.run.record);
    ASSERT_TRUE(raw);
    TestGame t;
    Game& g = *t.game;
    g.run.progress.cash = 777.0;
    g.run.progress.job_idx = 2;
    g._save_game();
    g._finish_saves();
    ASSERT_TRUE(g._start_watch(*raw, std::string("daily:") + DATE, 3, "Vessik", c.run.time));
    ASSERT_TRUE(g.watching());
    g._set_watch_speed(c.speed);
    for (int k = 0; k < 60 * 900 && !g.watch->over(); ++k) {
      if (k % 7 == 0) press_around(t, k);
      t.frames(1);
    }
    ASSERT_TRUE(g.watch->over());
    EXPECT_TRUE(g.watch->outcome().cleared) << g.watch->outcome().reason;
    EXPECT_EQ(g.watch->outcome().time, c.run.time);
    EXPECT_EQ(g.run.job.job_time, c.run.time);
    // Watched, not played: no post, no best, no record.
    EXPECT_TRUE(g.lb_queue.empty());
    EXPECT_TRUE(g.daily_info_best.empty());
    EXPECT_FALSE(g.recording);
    for (const auto& sent : t.tp.http.sent) EXPECT_NE(sent.req.method, "POST");
    g.key_escape();
    EXPECT_FALSE(g.watching());
    EXPECT_TRUE(g.run.day.daily.empty());
    EXPECT_EQ(g.run.progress.cash, 777.0);
    EXPECT_EQ(g.run.progress.job_idx, 2);
    EXPECT_EQ(g.world.frames, &g.plat.frame_counter);
  }
}

TEST(Watch, PauseHoldsTheRunAndTheSpeedsPlayItFaster) {
  const auto raw = unpack_record(bot_run().record);
  ASSERT_TRUE(raw);
  TestGame t;
  Game& g = *t.game;
  ASSERT_TRUE(g._start_watch(*raw, std::string("daily:") + DATE, 1, "", bot_run().time));
  t.frames(60);
  const double one_second = g.watch->played();
  EXPECT_NEAR(one_second, 1.0, 0.05);
  g._toggle_watch_pause();
  t.frames(60);
  EXPECT_EQ(g.watch->played(), one_second);
  g._toggle_watch_pause();
  g._set_watch_speed(4.0);
  t.frames(60);
  EXPECT_NEAR(g.watch->played() - one_second, 4.0, 0.05);
}

TEST(Watch, ARunsReplyIsCheckedWholeBeforeAnythingIsWatched) {
  const std::string& record = bot_run().record;
  const double time = bot_run().time;
  std::string other_date = *unpack_record(record);
  other_date[6 + 9] = '4';  // the header's date ends a day later
  struct Case {
    const char* what;
    int status;
    std::string body;
    bool watched;
  };
  const std::vector<Case> cases = {
      // A record's reply is larger than a board's: it must still be taken.
      {"a kept run, padded well past a board's size", 200,
       run_reply(record, time, ",\"pad\":\"" + std::string(100 * 1024, 'x') + "\""), true},
      {"the day is still on", 403, "{\"error\":\"the day is still on\"}", false},
      {"not kept", 404, "{\"error\":\"no such run\"}", false},
      {"not JSON", 200, "<html>", false},
      {"no record", 200, "{\"score\":12.5,\"name\":\"x\"}", false},
      {"a record that is not base64", 200,
       "{\"score\":12.5,\"name\":\"x\",\"replay\":\"@@@not base64@@@\"}", false},
      {"a record that does not unpack", 200, run_reply("not zstd at all", time), false},
      {"a record of another date", 200, run_reply(pack_record(other_date), time), false},
      {"a time that is no time", 200, run_reply(record, -3.0), false},
      {"a reply too large", 200,
       run_reply(record, time, ",\"pad\":\"" + std::string(200 * 1024, 'x') + "\""), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestGame t(
        {"--fresh", "--api=http://127.0.0.1:9", std::string("--watch=daily:") + DATE + ":3"});
    Game& g = *t.game;
    const int id = t.tp.http.open_request("GET");
    ASSERT_NE(id, 0);
    const auto& req = t.tp.http.sent.back().req;
    EXPECT_NE(req.url.find(std::string("/api/run?game=quellmark&board=daily:") + DATE + "&rank=3"),
              std::string::npos)
        << req.url;
    g.toast_queue.clear();
    t.tp.http.reply(id, c.status, c.body);
    EXPECT_EQ(g.watching(), c.watched);
    if (!c.watched) {
      EXPECT_EQ(g.toast_queue.size(), 1u);
      EXPECT_TRUE(g.run.day.daily.empty());
    } else {
      EXPECT_EQ(g.watch_name, "Vessik");
      EXPECT_EQ(g.run.day.daily, DATE);
    }
    t.frames(30);
  }
}

}  // namespace
