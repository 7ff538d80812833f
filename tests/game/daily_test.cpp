// The daily mountain: one date gives one setup and one mountain everywhere,
// best times and their rounding, old dates dropped, damaged daily files, the
// run borrowing the game state and giving it back, and the self-test's report.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/core/random.h"
#include "platform/record/record.h"
#include "tests/support/test_platform.h"

using nlohmann::json;
using testsupport::TestGame;

namespace {

// Starts a second game on the same platform, so it finds the files the first one left, as after
// closing and reopening the program.
std::unique_ptr<Game> restart(TestGame& t, std::vector<std::string> args) {
  auto g = std::make_unique<Game>(t.plat);
  g->startup(args);
  return g;
}

// A missing or unreadable file gives a null value, so a later comparison fails as a test result
// instead of throwing here. Size and nesting are bounded.
json read_daily(TestGame& t) {
  auto text = t.tp.files->read("daily.dat", 1 << 20);
  if (!text) return json();
  return platform::parse_json_bounded(*text, 16).value_or(json());
}

// Checks ids the game makes itself. It is stricter than the game's own reading, which also keeps
// ids with capital letters.
bool lower_hex16(const std::string& s) {
  if (s.size() != 16) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

TEST(DailyTest, DateChoosesSetupAndMountainWhateverTheSave) {
  for (const std::string date : {"2025-01-05", "2024-02-29", "2031-12-31"}) {
    // The hash of the date text drives everything: the remainder by 7 picks the setup, and the
    // whole value is the seed of the mountain.
    const uint32_t h = platform::hash32(date);
    EXPECT_EQ(game::date_hash(date), h);
    EXPECT_EQ(game::daily_setup_for(date).name, content::DAILY_SETUPS[h % 7].name);

    // Two devices: one on a fresh game, one deep into a run with money and tools.
    TestGame a({"--fresh", "--daily-date=" + date});
    // Started with another job, tool and globe count than the first, so anything that leaked from
    // the normal game into the daily run would make the two differ.
    TestGame b({"--fresh", "--shot-job=5", "--shot-tool=6", "--globe=3", "--daily-date=" + date});
    for (Game* g : {a.game.get(), b.game.get()}) {
      EXPECT_EQ(g->run.day.daily, date);
      EXPECT_EQ(g->run.progress.job_seed, h);
      EXPECT_EQ(g->run.career.globe, 0);
      EXPECT_EQ(g->run.progress.job_idx, content::DAILY_SETUPS[h % 7].job);
      EXPECT_EQ(g->run.progress.tool_idx, content::DAILY_SETUPS[h % 7].tool);
      EXPECT_EQ(g->run.progress.cash, 0.0);
    }
    // Equal cell by cell, both in depth and in kind, and not merely in total.
    EXPECT_EQ(a.game->run.job.grid.snow, b.game->run.job.grid.snow);
    EXPECT_EQ(a.game->run.job.grid.kind, b.game->run.job.grid.kind);
    ASSERT_EQ(a.game->run.job.grid.items.size(), b.game->run.job.grid.items.size());
    for (size_t i = 0; i < a.game->run.job.grid.items.size(); ++i) {
      EXPECT_EQ(a.game->run.job.grid.items[i].name, b.game->run.job.grid.items[i].name);
      EXPECT_EQ(a.game->run.job.grid.items[i].rect.pos, b.game->run.job.grid.items[i].rect.pos);
    }
    // The same draws at the start of the run: Dave and the golden shovel come together.
    EXPECT_EQ(a.game->run.job.dave_timer, b.game->run.job.dave_timer);
    EXPECT_EQ(a.game->run.job.drop_timer, b.game->run.job.drop_timer);
    // A retry plays the same date again.
    a.game->_start_daily();
    EXPECT_EQ(a.game->run.day.daily, date);
    // The seed comes from the date and not from the running game, so a second start builds the
    // same mountain, still equal to the other device's.
    EXPECT_EQ(a.game->run.job.grid.snow, b.game->run.job.grid.snow);
  }
}

TEST(DailyTest, BestTimesRoundingAndTheResultMessage) {
  // Infinity stands for no best yet.
  const double none = std::numeric_limits<double>::infinity();
  struct Case {
    double stored;  // none: no best yet
    double t;
    bool new_best;
    double kept;
    std::string msg_start;
  } cases[] = {
      {58.0, 61.2, false, 58.0, "1:01.2  (your best: 0:58.0)\n"},
      {none, 47.26, true, 47.3, "0:47.3  NEW BEST!\n"},
      {47.3, 47.28, true, 47.3, "0:47.3  NEW BEST!\n"},  // the unrounded time beats 47.3
      {47.3, 47.3, false, 47.3, "0:47.3  (your best: 0:47.3)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    TestGame t({"--fresh", "--daily-date=2025-12-20"});
    Game& g = *t.game;
    if (!std::isinf(c.stored)) g.daily_info_best["2025-12-20"] = c.stored;
    // The start-up has already written this file. With it gone, its being there after the run
    // shows that the finish wrote it.
    ASSERT_TRUE(t.tp.files->remove("daily.dat"));
    g.run.job.job_time = c.t;
    // Called directly with a chosen time, so the test needs no real clear.
    g._finish_daily();
    EXPECT_TRUE(g.run.job.job_done);
    // The kept time has one decimal, but the comparison uses the full time: 47.28 beats 47.3 and
    // is then stored as 47.3 again. An equal 47.3 is no new best.
    EXPECT_EQ(g.daily_info_best["2025-12-20"], c.kept);
    // The file is written only for a new best.
    EXPECT_EQ(t.tp.files->exists("daily.dat"), c.new_best);
    if (c.new_best) {
      EXPECT_EQ(read_daily(t)["best"]["2025-12-20"].get<double>(), c.kept);
    }
    ASSERT_TRUE(g.board_ui.lb_layer->visible());
    // rfind with position 0 asks whether the text starts this way; what follows the first line is
    // left open.
    EXPECT_EQ(g.board_ui.lb_msg->text().rfind(c.msg_start, 0), 0u) << g.board_ui.lb_msg->text();
    EXPECT_EQ(g.board_ui.lb_play->text(), "TRY AGAIN");
    EXPECT_EQ(g.board_ui.lb_close->text(), "BACK TO MY MOUNTAIN");
  }
}

TEST(DailyTest, NewBestDropsDatesOlderThanAMonth) {
  TestGame t({"--fresh", "--daily-date=2025-03-10"});
  Game& g = *t.game;
  t.tp.clock.now = 1741608000;  // 2025-03-10 12:00 UTC; 31 days back is 2025-02-07
  // One date on each side of the limit: 2025-02-06 goes, while 2025-02-07, exactly 31 days back,
  // stays.
  g.daily_info_best = {{"2025-01-01", 9.0}, {"2025-02-06", 8.0}, {"2025-02-07", 7.0}};
  g.run.job.job_time = 70.0;
  g._finish_daily();
  // The whole map is compared, so a wrongly kept date fails as much as a wrongly dropped one.
  const std::map<std::string, double> want{{"2025-02-07", 7.0}, {"2025-03-10", 70.0}};
  EXPECT_EQ(g.daily_info_best, want);
  // Without a new best nothing is dropped.
  g.daily_info_best["2025-01-01"] = 1.0;
  // Slower than the 70 s just stored, so this finish sets no best and must leave the old date
  // alone.
  g.run.job.job_time = 80.0;
  g._finish_daily();
  EXPECT_EQ(g.daily_info_best.count("2025-01-01"), 1u);
}

TEST(DailyTest, DamagedOrStrangeDailyFiles) {
  // Brackets nested 5000 deep. Reading this without a depth limit could use up the stack.
  const std::string deep = std::string(5000, '[') + std::string(5000, ']');
  struct Case {
    std::string text;
    std::string player;  // "" : a new id must have been made
    std::string name;
    std::map<std::string, double> best;
  } cases[] = {
      {"", "", "", {}},
      {"not json at all", "", "", {}},
      {"[1, 2, 3]", "", "", {}},
      {deep, "", "", {}},
      {"{\"player\": 5, \"name\": [1], \"best\": 7}", "", "", {}},
      {"{\"player\": \"0123456789abcdeZ\"}", "", "", {}},
      {"{\"player\": \"00112233aabbccdd\", \"name\": \"  Vessik \", "
       "\"best\": {\"2025-01-01\": \"fast\", \"2025-01-02\": 33.4, \"2025-01-03\": null}}",
       "00112233aabbccdd",
       "Vessik",
       {{"2025-01-02", 33.4}}},
      {"{\"player\": \"00112233AABBCCDD\", \"name\": \"A name far too long to keep\"}",
       "00112233AABBCCDD",
       "A name far too l",
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 60));
    TestGame t;
    // Written after the first game has started, so only the restarted one reads it.
    ASSERT_TRUE(t.tp.files->write_atomic("daily.dat", c.text));
    auto g = restart(t, {"--fresh"});
    if (c.player.empty()) {
      EXPECT_TRUE(lower_hex16(g->daily_info_player)) << g->daily_info_player;
      // A new id is written at once, and the file is a proper object again.
      EXPECT_EQ(read_daily(t)["player"], g->daily_info_player);
    } else {
      // A valid id is kept letter for letter, capitals included; changing its case would make it a
      // different id.
      EXPECT_EQ(g->daily_info_player, c.player);
    }
    // Names lose the spaces around them and are cut to 16 characters. A field of the wrong type
    // comes out empty without spoiling the others.
    EXPECT_EQ(g->daily_info_name, c.name);
    // Entries are judged one by one: text and null are dropped and the number beside them stays.
    EXPECT_EQ(g->daily_info_best, c.best);
  }
}

TEST(DailyTest, UnknownKeysSurviveAndTheIdIsMadeOnce) {
  TestGame t;
  const std::string id = t.game->daily_info_player;
  ASSERT_TRUE(lower_hex16(id));
  // Bytes 9..16 of the fake secure source (1..8 seeded the game), as lowercase hex.
  EXPECT_EQ(id, "090a0b0c0d0e0f10");
  json f = read_daily(t);
  // A key the game does not know, with nested values, to show that saving changes only the game's
  // own fields and keeps the rest of the file.
  f["theme"] = {{"dark", true}, {"list", {1, 2, 3}}};
  ASSERT_TRUE(t.tp.files->write_atomic("daily.dat", f.dump()));
  auto g = restart(t, {"--fresh"});
  EXPECT_EQ(g->daily_info_player, id);  // a valid id is kept
  g->daily_info_name = "Bo";
  // This save must merge into what the file held; writing only the known fields would lose the
  // added key.
  g->_save_daily_info();
  const json back = read_daily(t);
  EXPECT_EQ(back["theme"], f["theme"]);
  EXPECT_EQ(back["name"], "Bo");
  EXPECT_EQ(back["player"], id);
}

TEST(DailyTest, NoSecureBytesMeansNoIdAndNoPost) {
  // Gives three bytes whatever size is asked for. An id made from too few bytes might not be
  // unique, so the game has to do without one.
  struct NoRandom : testsupport::FakeDevice {
    std::vector<uint8_t> secure_random(size_t) override { return {1, 2, 3}; }
  };
  TestGame t;
  NoRandom dev;
  // The same fakes as the test game, with only the device replaced.
  platform::Platform p{t.tp.clock, *t.tp.files,    t.tp.audio,   t.tp.http,
                       dev,        *t.tp.graphics, t.tp.console, t.tp.frames};
  // The first game has already stored an id here, which the second would otherwise read and use.
  ASSERT_TRUE(t.tp.files->remove("daily.dat"));
  Game g(p);
  g.startup({"--fresh", "--daily-date=2025-01-05"});
  EXPECT_EQ(g.daily_info_player, "");
  // Requests sent up to here are left out of the check. Later ones may still be sent, as long as
  // none is a POST.
  const size_t sent = t.tp.http.sent.size();
  g._post_score("daily:2025-01-05", 50.0, "x");
  for (size_t i = sent; i < t.tp.http.sent.size(); ++i)
    EXPECT_NE(t.tp.http.sent[i].req.method, "POST");
}

TEST(DailyTest, RunBorrowsTheGameAndGivesItBack) {
  TestGame t({"--fresh"});
  Game& g = *t.game;
  // Values unlike those of a new game, so that giving them back can be told from simply starting
  // over.
  g.run.progress.cash = 4321.5;
  g.run.progress.tool_idx = 4;
  g.run.progress.kyles = 7;
  g.run.progress.kyle_rank = 2;
  g.run.career.globe = 1;
  g.muted = true;
  g.run.career.collection["Dave's Keys"] = true;
  const int job = g.run.progress.job_idx;
  const uint32_t seed = g.run.progress.job_seed;
  // Started by the player, the normal game is saved first.
  ASSERT_TRUE(t.tp.files->remove("save.dat") || !t.tp.files->exists("save.dat"));
  g._start_daily();
  // Has any save still under way completed before the file is looked at.
  g._finish_saves();
  EXPECT_TRUE(t.tp.files->exists("save.dat"));
  // The bytes as they were at the start of the run, compared again after everything that must not
  // write.
  const auto saved = t.tp.files->read("save.dat", 1 << 24);
  EXPECT_FALSE(g.run.day.daily.empty());
  EXPECT_EQ(g.run.progress.cash, 0.0);
  EXPECT_EQ(g.run.career.globe, 0);
  EXPECT_EQ(g.run.progress.bribes, 0);
  // The setup's difficulty is copied into the run; leaving sets it back to 1.0.
  EXPECT_EQ(g.run.day.daily_hard, g.run.day.daily_setup->hard);
  ASSERT_FALSE(g.toast_queue.empty());
  EXPECT_EQ(g.toast_queue.back().rfind("DAILY MOUNTAIN: ", 0), 0u);

  // Nothing is bought and nothing saved during the run.
  g.run.progress.cash = 1e12;
  // There is money enough for anything, so unchanged counts show that buying is refused, not that
  // it was too dear.
  const int kyles = g.run.progress.kyles, rank = g.run.progress.kyle_rank,
            bribes = g.run.progress.bribes;
  g._buy_kyle();
  g._buy_rank();
  g._buy_bribe();
  EXPECT_EQ(g.run.progress.kyles, kyles);
  EXPECT_EQ(g.run.progress.kyle_rank, rank);
  EXPECT_EQ(g.run.progress.bribes, bribes);
  g.run.career.collection["Something Else"] = true;
  // A plain save request during the run must leave the file alone, or the borrowed state would
  // overwrite the player's own game.
  g._save_game();
  EXPECT_EQ(t.tp.files->read("save.dat", 1 << 24), saved);
  g._start_daily();  // TRY AGAIN saves nothing either
  EXPECT_EQ(t.tp.files->read("save.dat", 1 << 24), saved);

  // Leaving brings back the saved game, so whatever was changed during the run, such as the extra
  // collection entry, is gone.
  g._end_daily();
  EXPECT_TRUE(g.run.day.daily.empty());
  EXPECT_FALSE(g.run.day.daily_setup);
  EXPECT_EQ(g.run.day.daily_hard, 1.0);
  EXPECT_EQ(g.run.progress.cash, 4321.5);
  EXPECT_EQ(g.run.progress.tool_idx, 4);
  EXPECT_EQ(g.run.progress.kyles, 7);
  EXPECT_EQ(g.run.progress.kyle_rank, 2);
  EXPECT_EQ(g.run.career.globe, 1);
  EXPECT_EQ(g.run.progress.job_idx, job);
  EXPECT_EQ(g.run.progress.job_seed, seed);
  EXPECT_TRUE(g.muted);
  EXPECT_EQ(g.run.career.collection.count("Something Else"), 0u);
  EXPECT_EQ(g.run.career.collection.count("Dave's Keys"), 1u);
}

TEST(DailyTest, LeavingWithoutASaveStartsANewRun) {
  TestGame t({"--fresh", "--daily-date=2025-01-05"});
  Game& g = *t.game;
  // With the saved game gone there is nothing to go back to, and leaving has to fall back to a new
  // run instead of keeping the daily state.
  ASSERT_TRUE(t.tp.files->remove("save.dat"));
  g._end_daily();
  EXPECT_TRUE(g.run.day.daily.empty());
  EXPECT_EQ(g.run.progress.job_idx, 0);
  EXPECT_EQ(g.run.career.globe, 0);
  EXPECT_EQ(g.run.progress.cash, 0.0);
}

TEST(DailyTest, FinishingAfterACallOnlyCountsPlayTime) {
  TestGame t({"--fresh", "--daily-date=2025-01-05"});
  Game& g = *t.game;
  // Pushes the next call far away, so none starts by itself during the first second.
  g.run.job.call_timer = 999.0;
  t.frames(60);
  const double before = g.run.job.job_time;
  // Longer than the 2 s that follow, so the call covers every one of those frames.
  g.run.progress.on_call = 3.5;
  t.frames(120);  // 2 s of frames, all on the call
  EXPECT_DOUBLE_EQ(g.run.job.job_time, before);
}

TEST(DailyTest, SelfTestReportsAndExits) {
  struct Case {
    std::vector<std::string> args;
    int reply;  // 0: no post expected
    int exit_status;
    // The reply's body and the way it is shown are the same unless a case says otherwise.
    std::string body = "{\"ok\":1}";
    std::string shown = "{\"ok\":1}";  // the body as the POSTED line shows it
  } cases[] = {
      {{"--selftest", "--daily-date=2025-01-05"}, 0, 0},
      {{"--selftest", "--daily-date=2025-01-05", "--api=http://127.0.0.1:9"}, 200, 0},
      {{"--selftest", "--daily-date=2025-01-05", "--api=http://127.0.0.1:9"}, 422, 1},
      // Whatever answered may send anything: the line shows it cleaned and cut.
      {{"--selftest", "--daily-date=2025-01-05", "--api=http://127.0.0.1:9"},
       400,
       1,
       "\u202E<h1>\x1b[2J\r\n\u0085" + std::string(300, 'x'),
       "<h1>[2J" + std::string(193, 'x')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reply);
    TestGame t(c.args);
    // The bot plays a real run. Up to 200 rounds of 600 frames allow 2000 s of game time, and the
    // loop ends once the result line is out.
    for (int i = 0; i < 200 && !t.tp.console.has_line_starting("DAILY "); ++i) t.frames(600);
    ASSERT_TRUE(t.tp.console.has_line_starting("DAILY 2025-01-05 '"));
    // A self-test leaves the player's files alone, even after a finished daily run.
    EXPECT_FALSE(t.tp.files->exists("daily.dat"));
    EXPECT_FALSE(t.tp.files->exists("save.dat"));
    std::vector<const testsupport::RecordingHttp::Sent*> posts;
    for (const auto& s : t.tp.http.sent)
      if (s.req.method == "POST") posts.push_back(&s);
    // Without a service nothing is sent at all, and the program ends with the report instead of
    // waiting for a reply.
    if (c.reply == 0) {
      EXPECT_TRUE(t.tp.http.sent.empty());
      EXPECT_TRUE(t.tp.console.exit_requested);
    } else {
      ASSERT_EQ(posts.size(), 1u);
      EXPECT_FALSE(t.tp.console.exit_requested);
      t.frames(30);  // the bot waits for the reply
      EXPECT_FALSE(t.tp.console.exit_requested);
      t.tp.http.reply(posts[0]->id, c.reply, c.body);
      // The shown text holds 200 characters: 7 remain of the start once the control and direction
      // characters are gone, then 193 of the 300 x's.
      EXPECT_EQ(t.tp.console.lines.back(), "POSTED " + std::to_string(c.reply) + " " + c.shown);
    }
    // Only the reply of 200 ends well; 422 and 400 both give status 1.
    EXPECT_EQ(t.tp.console.exit_status, c.exit_status);
  }
}

TEST(DailyTest, ADamagedDailyFileIsKeptNotReplaced) {
  TestGame t;
  // Cut off in the middle of a key. The id can still be made out by eye, but the text does not
  // parse, so the game makes a new one.
  ASSERT_TRUE(t.tp.files->write_atomic("daily.dat", "{\"player\": \"00112233aabbccdd\", \"na"));
  // Drops what the first start-up may have printed, so the count below is the restart's alone.
  t.tp.console.errors.clear();
  auto g = restart(t, {"--fresh"});
  // The copy's name ends in the clock's current time. The fake clock makes it predictable here.
  const std::string kept = "daily.dat.damaged-" + std::to_string(t.tp.clock.now);
  // The damaged text is kept byte for byte, so the player could still recover the old id from it.
  EXPECT_EQ(t.tp.files->read(kept, 1000), "{\"player\": \"00112233aabbccdd\", \"na");
  EXPECT_NE(g->daily_info_player, "00112233aabbccdd");
  EXPECT_EQ(read_daily(t)["player"], g->daily_info_player);
  EXPECT_NE(std::find(g->toast_queue.begin(), g->toast_queue.end(),
                      "Your daily file was damaged. It is kept as " + kept + "."),
            g->toast_queue.end());
  // One report, not one for each attempt to read the file.
  ASSERT_EQ(t.tp.console.errors.size(), 1u);
  EXPECT_NE(t.tp.console.errors[0].find("kept as " + kept), std::string::npos);
}

TEST(DailyTest, AnOversizedDailyFileKeepsItsIdNameAndBests) {
  // Grown past its size bound by a key of someone else's: read, and written back pruned.
  TestGame t;
  // 400 KiB of filler make the file too large, while the fields that matter are small and valid.
  json f = {{"player", "00112233aabbccdd"},
            {"name", "Vessik"},
            {"best", {{"2025-12-20", 41.5}, {"2025-10-01", 39.0}}},
            {"junk", std::string(400 * 1024, 'x')}};
  ASSERT_TRUE(t.tp.files->write_atomic("daily.dat", f.dump()));
  auto g = restart(t, {"--fresh"});
  EXPECT_EQ(g->daily_info_player, "00112233aabbccdd");
  EXPECT_EQ(g->daily_info_name, "Vessik");
  // Dates a new best would drop go too.
  EXPECT_EQ(g->daily_info_best, (std::map<std::string, double>{{"2025-12-20", 41.5}}));
  EXPECT_FALSE(t.tp.files->exists("daily.dat.damaged-" + std::to_string(t.tp.clock.now)));
  const auto text = t.tp.files->read("daily.dat", 1 << 20);
  ASSERT_TRUE(text);
  // Written back without the filler. Unknown keys survive in a file of normal size, but here they
  // are what made it too large.
  EXPECT_LT(text->size(), 1024u);
  EXPECT_EQ(read_daily(t)["player"], "00112233aabbccdd");
  EXPECT_FALSE(read_daily(t).contains("junk"));

  // An oversized file whose id does not read is damaged, as ever: kept aside.
  f["player"] = "nobody's";
  ASSERT_TRUE(t.tp.files->write_atomic("daily.dat", f.dump()));
  auto g2 = restart(t, {"--fresh"});
  EXPECT_NE(g2->daily_info_player, "00112233aabbccdd");
  EXPECT_TRUE(t.tp.files->exists("daily.dat.damaged-" + std::to_string(t.tp.clock.now)));
}
