// Recorded daily runs: a run played by hand (presses, fast pointers, the repair
// button, the call panel, a window that changes size, frames drawn) replays
// headless to its clearing time bit for bit, whatever the game did before the
// run; the self-test checks its own record; the post carries the record; and
// records that were damaged, cut, swapped or made up do not clear.
#include "game/replay.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "platform/record/record.h"
#include "sim/tools.h"
#include "tests/support/test_platform.h"

namespace {

using nlohmann::json;
using testsupport::TestGame;

// "Kyles On Strike": a flamethrower and no Kyles, so the hand alone clears it.
constexpr const char* DATE = "2025-01-03";

ui::Button* control_captioned(Game& g, const std::string& caption) {
  for (ui::Button* b : g.controls)
    if (b->text() == caption) return b;
  return nullptr;
}

// The game's state pushed far from a fresh start: a job played with the pointer, then fields
// that a daily start must not carry into the run.
void play_a_normal_job_for_a_while(TestGame& t) {
  Game& g = *t.game;
  g.pointer_down({100, 700});
  for (int k = 0; k < 240; ++k) {
    g.pointer_motion({100.0 + (k * 37) % 500, 700.0 + (k * 11) % 300});
    t.frames(1);
  }
  g.pointer_up({300, 800});
  g.shake = 0.3;
  g.run.carry.fire_count = 7;
  g.run.carry.fall_accum = 0.9;
  g.run.carry.item_timer = 0.13;
  g.run.carry.kyle_accum = 0.7;
  g.run.carry.yellow_cd = 3.0;
  g.run.carry.gold_cd = 5.0;
  g.run.carry.lift_t = 0.4;
  g.run.carry.blow_t = 0.2;
  g.run.carry.dryer_t = 0.3;
  g.run.carry.rate_t = 0.3;
  g.run.carry.last_pos = {40, 1000};
  g.run.carry.frame_delta = 0.031;
  std::fill(g.run.carry.hit_stamp.begin(), g.run.carry.hit_stamp.end(), int32_t(t.tp.frames));
}

// Scrubs the daily run by hand until it clears: sweeps with five motions a frame, lets go
// and presses again now and then, mends a broken tool with its button, answers calls on the
// call panel, resizes the window twice and draws a frame now and then, with frame times
// that wobble as a real display's do.
void play_daily_by_hand(TestGame& t, int max_frames = 60 * 400) {
  Game& g = *t.game;
  auto frame = t.tp.graphics->make_surface(720, 1280);
  ui::Button* answer = control_captioned(g, "ANSWER\n(pause, he tips)");
  ASSERT_NE(answer, nullptr);
  Vec2 p{10, 310};
  double dir = 1.0;
  g.pointer_down(g.scene_pos + p);
  for (int k = 0; k < max_frames && g.daily_clear_time < 0.0; ++k) {
    if (g.run.progress.ringing > 0.0 && g.run.progress.ringing < 5.0) answer->activate();
    if (g.run.progress.tool_hp <= 0.0) g.hud_ui.tool_btn->activate();
    if (k % 97 == 96) {
      g.pointer_up(g.scene_pos + p);
      g.pointer_down(g.scene_pos + p);
    }
    for (int m = 0; m < 5; ++m) {
      p.x += dir * 7.0;
      if (p.x > 715.0 || p.x < 5.0) {
        dir = -dir;
        p.y += 1.4 * _radius(g.run);
        if (p.y > 1070.0) p.y = 310.0;
      }
      g.pointer_motion(g.scene_pos + p);
    }
    if (k == 300) g.set_viewport({900, 1700});
    if (k == 900) g.set_viewport({720, 1280});
    if (k % 45 == 0) g.render(frame->canvas());
    t.frames(1, 1.0 / 60.0 + 0.0009 * ((k * 5) % 7 - 3));
  }
}

struct HandRun {
  std::string record;
  double time = -1.0;
  json post;
};

HandRun hand_run(bool dirty_first) {
  TestGame t({"--fresh", "--api=http://127.0.0.1:9"});
  if (dirty_first) play_a_normal_job_for_a_while(t);
  Game& g = *t.game;
  g.daily_force_date = DATE;
  g._start_daily();
  play_daily_by_hand(t);
  HandRun r;
  r.record = g.daily_record;
  r.time = g.daily_clear_time;
  for (const auto& s : t.tp.http.sent)
    if (s.req.url.find("/api/scores") != std::string::npos && s.req.method == "POST")
      r.post = json::parse(s.req.body);
  return r;
}

const HandRun& dirty_hand_run() {
  static const HandRun run = hand_run(true);
  return run;
}

// Rewrites the point of the record's first event, a press, by dx quarter pixels. Every later
// point is told against it, so the whole run's scrubbing moves over.
std::string with_first_press_moved(const std::string& record, int dx) {
  std::string raw = unpack_record(record).value();
  const size_t at = 3 + 1 + 1 + 1 + std::strlen(DATE);
  EXPECT_EQ(uint8_t(raw[at]), game::REC_PRESS);
  size_t end = at + 1;
  const int64_t x = record_read_signed(raw, end).value();
  std::string enc;
  record_put_signed(enc, x + dx);
  raw.replace(at + 1, end - at - 1, enc);
  return pack_record(raw);
}

TEST(ReplayTest, HandPlayedRunReplaysToItsTimeWhateverCameBefore) {
  const HandRun& run = dirty_hand_run();
  ASSERT_GT(run.time, 0.0) << "the run did not clear";
  ASSERT_FALSE(run.record.empty());
  const DailyReplay r = replay_daily(DATE, run.record);
  ASSERT_TRUE(r.cleared) << r.reason;
  EXPECT_EQ(r.time, run.time);
  // A fresh game fed the same hands clears in the same time: nothing from before leaked in.
  EXPECT_EQ(hand_run(false).time, run.time);
  EXPECT_LT(run.record.size(), 64u * 1024u);
}

TEST(ReplayTest, DailyPostCarriesTheRecordAndKeepsItsOtherFields) {
  const HandRun& run = dirty_hand_run();
  ASSERT_TRUE(run.post.is_object());
  EXPECT_EQ(run.post["board"], std::string("daily:") + DATE);
  EXPECT_EQ(run.post["score"], std::round(run.time * 10.0) / 10.0);
  for (const char* key : {"game", "board", "player", "name", "score", "version", "meta"})
    EXPECT_TRUE(run.post.contains(key)) << key;
  ASSERT_TRUE(run.post["replay"].is_string());
  EXPECT_EQ(platform::base64_decode(run.post["replay"].get<std::string>(), MAX_RECORD_BYTES),
            run.record);
}

TEST(ReplayTest, SelftestDailyReplaysItsOwnRecord) {
  TestGame t({"--selftest", std::string("--daily-date=") + DATE});
  t.frames(60 * 300);
  EXPECT_EQ(t.tp.console.exit_status, 0);
  EXPECT_TRUE(t.tp.console.has_line_starting("REPLAY OK ")) << t.tp.console.lines.back();
  const BotDaily bot = play_bot_daily(DATE);
  ASSERT_GT(bot.time, 0.0);
  const DailyReplay r = replay_daily(DATE, bot.record);
  ASSERT_TRUE(r.cleared) << r.reason;
  EXPECT_EQ(r.time, bot.time);
}

// With a service the bot plays on until the post's reply; the jobs it clears meanwhile are
// no second run, no second post and no second check.
TEST(ReplayTest, SelftestPlayingOnAfterItsClearPostsAndChecksOnce) {
  TestGame t({"--selftest", std::string("--daily-date=") + DATE, "--api=http://127.0.0.1:9"});
  t.frames(60 * 400);
  const auto count = [&](const std::string& prefix) {
    int n = 0;
    for (const auto& l : t.tp.console.lines) n += l.rfind(prefix, 0) == 0;
    return n;
  };
  EXPECT_EQ(count("DAILY "), 1);
  EXPECT_EQ(count("REPLAY OK "), 1);
  EXPECT_EQ(count("REPLAY FAIL"), 0);
  ASSERT_GE(t.game->run.progress.job_idx, 4) << "the bot did not play on";
  int posts = 0;
  int id = 0;
  for (const auto& s : t.tp.http.sent) {
    if (s.req.method != "POST") continue;
    ++posts;
    id = s.id;
    EXPECT_TRUE(json::parse(s.req.body).contains("replay"));
  }
  EXPECT_EQ(posts, 1);
  EXPECT_FALSE(t.tp.console.exit_requested);
  t.tp.http.reply(id, 200, "{\"ok\":true}");
  EXPECT_EQ(t.tp.console.exit_status, 0);
}

TEST(ReplayTest, DamagedOrForeignRecordsDoNotClear) {
  const HandRun& run = dirty_hand_run();
  const std::string raw = unpack_record(run.record).value();
  ASSERT_EQ(uint8_t(raw.back()), game::REC_END);
  struct Case {
    const char* what;
    std::string date;
    std::string record;
    const char* reason;  // part of the reason, or "" when it may clear at another time
  };
  const Case cases[] = {
      {"another date", "2025-01-04", run.record, "another date"},
      {"truncated", DATE, run.record.substr(0, run.record.size() / 2), "cannot be unpacked"},
      {"oversized", DATE, std::string(MAX_RECORD_BYTES + 1, 'x'), "too large"},
      {"garbage", DATE, "not a record at all", "cannot be unpacked"},
      {"empty", DATE, "", "cannot be unpacked"},
      {"cut before the clear", DATE, pack_record(raw.substr(0, raw.size() * 3 / 4)), ""},
      {"ended before the clear", DATE,
       pack_record(raw.substr(0, raw.size() / 2) + char(game::REC_END)), ""},
      {"more after the clear", DATE,
       pack_record(raw.substr(0, raw.size() - 1) + char(game::REC_BUY_TOOL) + char(game::REC_END)),
       "after the run cleared"},
      {"no header", DATE, pack_record(raw.substr(3)), "header"},
      {"unknown event", DATE, pack_record(raw.substr(0, 16) + char(0x0c) + raw.substr(16)),
       "damaged"},
      {"not a date", "tomorrow", run.record, "not a date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const DailyReplay r = replay_daily(c.date, c.record);
    if (*c.reason) {
      EXPECT_FALSE(r.cleared);
      EXPECT_NE(r.reason.find(c.reason), std::string::npos) << r.reason;
    } else {
      EXPECT_FALSE(r.cleared && r.time == run.time) << r.reason;
    }
  }
  // One input moved: the run it describes is another run.
  const DailyReplay moved = replay_daily(DATE, with_first_press_moved(run.record, 800));
  EXPECT_FALSE(moved.cleared && moved.time == run.time);
  // ...while the same record re-packed is still the same run.
  const DailyReplay same = replay_daily(DATE, with_first_press_moved(run.record, 0));
  EXPECT_TRUE(same.cleared && same.time == run.time) << same.reason;
}

TEST(ReplayTest, LeavingStopsTheRecordAndTryAgainStartsAFreshOne) {
  TestGame t({"--fresh"});
  Game& g = *t.game;
  g.daily_force_date = DATE;
  g._start_daily();
  g.pointer_down(g.scene_pos + Vec2{300, 900});
  t.frames(120);
  EXPECT_TRUE(g.recording);
  const size_t before = g.rec_raw.size();
  g._start_daily();  // TRY AGAIN
  EXPECT_TRUE(g.recording);
  EXPECT_LT(g.rec_raw.size(), before);
  g._end_daily();
  EXPECT_FALSE(g.recording);
  EXPECT_TRUE(g.daily_record.empty());
}

// Writes tests/replay/golden_record.inc from a hand-played run; run it by name after a change
// that is meant to change how runs play.
TEST(ReplayTest, DISABLED_PrintGoldenRecord) {
  const HandRun run = hand_run(false);
  uint64_t bits = 0;
  std::memcpy(&bits, &run.time, sizeof bits);
  std::printf("// A hand-played daily run and its clearing time (%.17g s), written by\n", run.time);
  std::printf("// ReplayTest.DISABLED_PrintGoldenRecord.\n");
  std::printf("constexpr const char* GOLDEN_DATE = \"%s\";\n", DATE);
  std::printf("constexpr uint64_t GOLDEN_TIME_BITS = 0x%016llxULL;\n",
              static_cast<unsigned long long>(bits));
  const std::string b64 = platform::base64_encode(run.record);
  std::printf("constexpr const char* GOLDEN_RECORD =\n");
  for (size_t i = 0; i < b64.size(); i += 96)
    std::printf("    \"%s\"%s\n", b64.substr(i, 96).c_str(), i + 96 >= b64.size() ? ";" : "");
}

}  // namespace

// The replay has no controls: it acts on what the table says the control of each number does,
// so the shell must make its controls in that order, each doing what the table says.
TEST(ReplayControls, TheShellMakesTheControlsTheRecordNames) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--fresh"}, {"--fresh", "--daily-date=2027-01-04", "--touch"}}) {
    TestGame t(args);
    const std::vector<game::Command> table(game::CONTROL_COMMANDS.begin(),
                                           game::CONTROL_COMMANDS.end());
    EXPECT_EQ(t.game->control_commands, table);
    EXPECT_EQ(t.game->controls.size(), table.size());
  }
}
