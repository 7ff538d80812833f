// Saving and loading: what survives a restart of the program, old and
// damaged files, and the Kyles' pay for the time away.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <future>

#include "platform/core/strfmt.h"
#include "platform/record/record.h"
#include "tests/support/test_platform.h"

using nlohmann::json;
using testsupport::TestGame;

namespace {

// A record as an older or hand-edited file would hold it.
json minimal_record(int version, int job) {
  json r = json::object();
  r["v"] = version;
  r["job_idx"] = job;
  // A seed the tests look for afterwards: a game whose job_seed is 77 took this record, any other
  // did not.
  r["seed"] = 77;
  r["cash"] = 12.5;
  r["tool"] = 2;
  r["kyles"] = 3;
  r["bribes"] = 1;
  r["done"] = false;
  r["snow"] = json::binary(std::vector<uint8_t>(10));  // wrong length: the mountain stays full
  r["found"] = json::array();
  r["time"] = 0.0;
  return r;
}

// Packs the record as MessagePack inside zstd and puts it straight in save.dat, past the game's
// own saving. A failed ASSERT leaves only this helper; the calling test runs on.
void write_record(testsupport::TestPlatform& tp, const json& r) {
  auto packed = platform::zstd_compress(platform::to_msgpack(r));
  ASSERT_TRUE(packed);
  ASSERT_TRUE(tp.files->write_atomic("save.dat", *packed));
}

// Starts a second game on the same platform while the first still exists, so both share the files,
// the clock and the console, and the console keeps the lines of both. Flags given to the first
// game are not passed on: without args this is a plain start.
std::unique_ptr<Game> restart(TestGame& t, std::vector<std::string> args = {}) {
  auto g = std::make_unique<Game>(t.plat);
  g->startup(args);
  return g;
}

namespace fs = std::filesystem;

// Reads the bytes as they are, white space included. A file that cannot be opened gives an empty
// string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The stream is a temporary that closes at the end of the statement, so the bytes are written out
// before put() returns.
void put(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// Two saves ten seconds apart: save.dat holds the cash of the second,
// save.dat.1 that of the first.
void save_twice(TestGame& t, double first_cash, double second_cash) {
  t.game->run.progress.cash = first_cash;
  t.game->_save_game();
  // Waits for the first save to be written before the second is asked for; saves that queue up
  // behind a busy writer are merged, and then there would be no earlier generation.
  t.game->_finish_saves();
  t.tp.clock.now += 10;
  t.game->run.progress.cash = second_cash;
  t.game->_save_game();
  t.game->_finish_saves();
}

int count_starting(const std::vector<std::string>& lines, const std::string& prefix) {
  int n = 0;
  // rfind from position 0 can match only at the start of the line, so a prefix found further on
  // does not count.
  for (const auto& l : lines) n += l.rfind(prefix, 0) == 0;
  return n;
}

}  // namespace

TEST(Save, RoundTripKeepsTheMountainAndWhatWasFound) {
  TestGame t;
  Game& g = *t.game;
  g.run.progress.job_idx = 1;
  g.run.progress.job_seed = 4321;
  g._start_job(false);
  // The test marks items[0] and hazards[0] below, so the job must have at least one of each.
  ASSERT_FALSE(g.run.job.grid.items.empty());
  ASSERT_FALSE(g.run.job.grid.hazards.empty());
  for (int k = 0; k < 300; ++k) {
    // The mountain list holds indexes into the snow array. Taking each seventh entry, 300 times,
    // reaches entry 2093.
    const int i = g.run.job.grid.mountain[size_t(k * 7)];
    // The total must fall by just what the cell loses: a cell going from 20 to 3 takes 17 off
    // snow_left. The order matters too, as the next line overwrites the old depth.
    g.run.job.grid.snow_left -= g.run.job.grid.snow[size_t(i)] - 3;
    g.run.job.grid.snow[size_t(i)] = 3;
  }
  g.run.job.grid.items[0].found = true;
  g.run.job.grid.hazards[0].hit = true;
  g.run.progress.cash = 42.25;
  g.run.progress.kyles = 2;
  // Set so that the load can be seen to drop it: the job's clock comes back at 0, and the crew
  // comes back empty although two Kyles are owned.
  g.run.job.job_time = 55.0;
  g.muted = true;
  g._save_game();
  const auto snow = g.run.job.grid.snow;

  auto back = restart(t);
  EXPECT_EQ(back->run.progress.job_idx, 1);
  EXPECT_EQ(back->run.progress.job_seed, 4321u);
  EXPECT_EQ(back->run.job.grid.snow, snow);
  EXPECT_EQ(back->run.job.grid.snow_left, g.run.job.grid.snow_left);
  EXPECT_TRUE(back->run.job.grid.items[0].found);
  EXPECT_TRUE(back->run.job.grid.hazards[0].hit);
  // The test sets only the item's found flag, yet the item's name must be in the collection after
  // the load.
  EXPECT_TRUE(back->run.career.collection.count(back->run.job.grid.items[0].name));
  EXPECT_DOUBLE_EQ(back->run.progress.cash, 42.25);
  EXPECT_TRUE(back->muted);
  EXPECT_DOUBLE_EQ(back->run.job.job_time, 0.0);
  EXPECT_TRUE(back->run.job.crew.empty());
  EXPECT_TRUE(t.tp.console.has_line_starting("loaded save: job=1 seed=4321 cash=42.25"));
}

TEST(Save, OldVersionsMapTheirJobsAndBadFilesAreIgnored) {
  // Job numbers are mapped by the version that wrote them: in version 3, job 3 becomes 4 and job 9
  // becomes 6, while in version 5, job 9 becomes 7. Version 1 is not loaded at all, so its job 2
  // counts for nothing and the new game is at job 0.
  struct Case {
    int version, job;
    bool loads;
    int want_job;
  } cases[] = {
      {3, 3, true, 4}, {3, 9, true, 6}, {4, 0, true, 0}, {5, 9, true, 7}, {1, 2, false, 0}};
  for (const auto& c : cases) {
    TestGame t;
    write_record(t.tp, minimal_record(c.version, c.job));
    auto g = restart(t);
    SCOPED_TRACE(testing::Message() << "v" << c.version << " job " << c.job);
    EXPECT_EQ(g->run.progress.job_idx, c.want_job);
    // Compares two truths: the record's seed must be there when the case loads and must be absent
    // when it does not.
    EXPECT_EQ(g->run.progress.job_seed == 77u, c.loads);
    if (c.loads) {
      // The record's snow has the wrong length, so each mountain cell must be back at full depth.
      EXPECT_EQ(g->run.job.grid.snow_left,
                int64_t(g->run.job.grid.mountain.size()) * g->run.job.grid.depth);
    }
  }
}

TEST(Save, DamagedOrIncompleteFilesStartANewGame) {
  const std::vector<std::string> bodies = {"", "not zstd at all", std::string(200, '\xff')};
  for (const auto& body : bodies) {
    TestGame t;
    ASSERT_TRUE(t.tp.files->write_atomic("save.dat", body));
    auto g = restart(t);
    EXPECT_EQ(g->run.progress.job_idx, 0);
    EXPECT_FALSE(t.tp.console.has_line_starting("loaded save"));
  }
  TestGame t;
  // This body unpacks well and has a current version; the lack of cash alone must keep it from
  // loading.
  json r = minimal_record(5, 2);
  r.erase("cash");
  write_record(t.tp, r);
  auto g = restart(t);
  EXPECT_FALSE(t.tp.console.has_line_starting("loaded save"));
}

TEST(Save, HandEditedValuesAreClamped) {
  TestGame t;
  json r = minimal_record(5, 0);
  // The record is otherwise good, so values out of range are pulled to the nearest limit and the
  // save still loads: 50 Kyles become 40, tool 12 becomes 8 and rank -3 becomes 0.
  r["kyles"] = 50;
  r["tool"] = 12;
  r["rank"] = -3;
  write_record(t.tp, r);
  auto g = restart(t);
  EXPECT_EQ(g->run.progress.kyles, 40);
  EXPECT_EQ(g->run.progress.tool_idx, 8);
  EXPECT_EQ(g->run.progress.kyle_rank, 0);
}

TEST(Save, OfflineEarningsAreCappedAndHalved) {
  // Three hours at 2.0 a second would be 21600, and half of that 10800; the 7200 expected is two
  // hours at half pay. The toast still tells the full time away. Fifty seconds away pay nothing,
  // and neither does a save time that lies ahead of the clock.
  struct Case {
    double away;
    double earned;
    const char* toast_start;
  } cases[] = {
      {3 * 3600.0, 7200.0, "While you were gone (3h 0m), the Kyles shoveled $7.2k."},
      {50.0, 0.0, "Welcome back."},
      {-500.0, 0.0, "Welcome back."},
      // Longer than whole seconds in 64 bits count, or no number: a clock as wrong as one set back.
      {1e18, 7200.0, "While you were gone ("},
      {1e19, 0.0, "Welcome back."},
      {1e300, 0.0, "Welcome back."},
  };
  for (const auto& c : cases) {
    TestGame t;
    json r = minimal_record(5, 0);
    r["kyle_rate"] = 2.0;
    // A negative away puts the save's time after the present, as if the clock had been set back
    // since.
    r["time"] = double(t.tp.clock.now) - c.away;
    write_record(t.tp, r);
    auto g = restart(t);
    // 12.5 is the cash in the record, so what is left over is the pay for the time away.
    EXPECT_DOUBLE_EQ(g->run.progress.cash, 12.5 + c.earned) << c.away;
    ASSERT_FALSE(g->toast_queue.empty());
    EXPECT_EQ(g->toast_queue.back().rfind(c.toast_start, 0), 0u) << g->toast_queue.back();
  }
}

TEST(Save, TimeKeepsTheFractionOfTheSecond) {
  TestGame t;
  // 0.75 is exact in binary, so the sum checked at the end loses nothing to rounding.
  t.tp.clock.fraction = 0.75;
  t.game->_save_game();
  t.game->_finish_saves();
  // Reads the file by hand, because a restarted game would not show whether the time was stored as
  // a float or a whole number. The two limits are 1 MiB packed and 4 MiB unpacked.
  const auto bytes = t.tp.files->read("save.dat", 1 << 20);
  ASSERT_TRUE(bytes);
  const auto raw = platform::zstd_decompress(*bytes, 1 << 22);
  ASSERT_TRUE(raw);
  const auto r = platform::from_msgpack(*raw);
  ASSERT_TRUE(r && r->contains("time"));
  EXPECT_TRUE((*r)["time"].is_number_float());
  EXPECT_DOUBLE_EQ((*r)["time"].get<double>(), double(t.tp.clock.now) + 0.75);
}

TEST(Save, DoneJobComesBackWithoutPayingAgain) {
  TestGame t;
  Game& g = *t.game;
  g.run.progress.cash = 10.0;
  // No save is asked for in this test: finishing the job must itself leave the paid, finished
  // state on disk for the restart to find.
  g._finish_job();
  const double paid = g.run.progress.cash;
  ASSERT_GT(paid, 10.0);
  auto back = restart(t);
  EXPECT_TRUE(back->run.job.job_done);
  EXPECT_DOUBLE_EQ(back->run.progress.cash, paid);
}

TEST(Save, SuppressedInDevModesDailyRunsAndBeforeStartup) {
  {
    TestGame t({"--selftest"});
    t.game->_save_game();
    EXPECT_FALSE(t.tp.files->exists("save.dat"));
  }
  {
    TestGame t({"--shot=/tmp/never.png"});
    t.game->_save_game();
    EXPECT_FALSE(t.tp.files->exists("save.dat"));
  }
  {
    // The second flag turns saving back on for a self-test; the block with --selftest alone shows
    // that it is off otherwise.
    TestGame t({"--selftest", "--selftest-save"});
    t.game->_save_game();
    t.game->_finish_saves();
    EXPECT_TRUE(t.tp.files->exists("save.dat"));
    EXPECT_TRUE(t.tp.console.has_line_starting("saved: job=0"));
  }
  {
    TestGame t;
    // Marks the game as being in a daily run without starting one. Neither the autosave nor the
    // loss of focus, which saves in a normal run, may then write the file.
    t.game->run.day.daily = "2025-01-05";
    t.frames(700);  // past the 10-second autosave
    t.game->lifecycle(Lifecycle::FocusLost);
    EXPECT_FALSE(t.tp.files->exists("save.dat"));
  }
  {
    // Builds the game on a bare platform so that startup() is not called before the quit request
    // arrives.
    testsupport::TestPlatform tp;
    auto plat = tp.platform();
    Game g(plat);
    g.lifecycle(Lifecycle::QuitRequest);  // before start-up has finished
    EXPECT_FALSE(tp.files->exists("save.dat"));
  }
}

TEST(Save, ADamagedSaveIsKeptAndTheOneBeforeItLoads) {
  // The first three cases spoil the packed bytes. The last is sound zstd and MessagePack with text
  // where the version number belongs, so it can be told as damaged only after unpacking.
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"one flipped bit", [](std::string& b) { b[b.size() / 2] ^= 0x10; }},
      {"cut short", [](std::string& b) { b.resize(b.size() / 2); }},
      {"emptied", [](std::string& b) { b.clear(); }},
      {"with a version that is no number",
       [](std::string& b) {
         json r = minimal_record(5, 0);
         r["v"] = "5";
         b = *platform::zstd_compress(platform::to_msgpack(r));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestGame t;
    save_twice(t, 100.0, 200.0);
    std::string bytes = slurp(t.tp.dir + "/save.dat");
    c.damage(bytes);
    put(t.tp.dir + "/save.dat", bytes);
    // Moves the clock on from the saves, so the number in the kept file's name must be the time of
    // the load, not that of a save.
    t.tp.clock.now += 600;
    auto back = restart(t);
    EXPECT_DOUBLE_EQ(back->run.progress.cash, 100.0);
    const std::string kept = "save.dat.damaged-" + std::to_string(t.tp.clock.now);
    EXPECT_EQ(slurp(t.tp.dir + "/" + kept), bytes);
    ASSERT_FALSE(back->toast_queue.empty());
    EXPECT_EQ(back->toast_queue.back(),
              "Your save was damaged. It is kept as " + kept + "; the one before it is loaded.");
    // One error only: save.dat.1 loaded without complaint.
    ASSERT_EQ(t.tp.console.errors.size(), 1u);
    EXPECT_NE(
        t.tp.console.errors[0].find("save.dat in " + t.tp.dir + " does not load; kept as " + kept),
        std::string::npos);
    // Play goes on from there and the damaged file stays.
    back->_save_game();
    back->_finish_saves();
    EXPECT_EQ(slurp(t.tp.dir + "/" + kept), bytes);
    // A further start must load the save just written, with the cash carried over from the older
    // generation.
    EXPECT_TRUE(restart(t)->run.progress.cash == 100.0);
  }
}

// A save from before version 2 is no damage: it is set aside whole under a
// name that says it is old, the player is told nothing, and an older
// generation that loads is loaded.
TEST(Save, AnOldVersionsSaveIsSetAsideQuietly) {
  json unversioned = minimal_record(5, 0);
  unversioned.erase("v");
  struct Case {
    const char* what;
    json record;
    bool before_it;  // a good save.dat.1 is there too
  } cases[] = {
      {"version 1", minimal_record(1, 2), false},
      {"version 0", minimal_record(0, 2), true},
      {"no version at all", unversioned, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestGame t;
    if (c.before_it) save_twice(t, 100.0, 200.0);
    write_record(t.tp, c.record);
    const std::string bytes = slurp(t.tp.dir + "/save.dat");
    t.tp.clock.now += 600;
    auto back = restart(t);
    // 100 is the cash in save.dat.1 where the case has one; without it a new game starts with
    // nothing, and not with the old record's 12.5.
    EXPECT_DOUBLE_EQ(back->run.progress.cash, c.before_it ? 100.0 : 0.0);
    EXPECT_NE(back->run.progress.job_seed, 77u);
    const std::string kept = "save.dat.old-" + std::to_string(t.tp.clock.now);
    EXPECT_EQ(slurp(t.tp.dir + "/" + kept), bytes);
    EXPECT_FALSE(fs::exists(t.tp.dir + "/save.dat.damaged-" + std::to_string(t.tp.clock.now)));
    for (const std::string& toast : back->toast_queue) {
      EXPECT_EQ(toast.find("damaged"), std::string::npos) << toast;
      // Looks for the letters anywhere in the toast, so a start-up toast with a word such as
      // "cold" or "gold" would fail here too.
      EXPECT_EQ(toast.find("old"), std::string::npos) << toast;
    }
    // The console is still told, once, although the player is not.
    ASSERT_EQ(t.tp.console.errors.size(), 1u);
    EXPECT_NE(t.tp.console.errors[0].find("save.dat in " + t.tp.dir +
                                          " is from an old version; kept as " + kept),
              std::string::npos)
        << t.tp.console.errors[0];
    // The game plays and saves on; the old file stays as it was.
    back->_save_game();
    back->_finish_saves();
    EXPECT_EQ(slurp(t.tp.dir + "/" + kept), bytes);
  }
}

TEST(Save, WhenNoGenerationLoadsANewGameStartsAndTheDamagedFilesStay) {
  TestGame t;
  save_twice(t, 100.0, 200.0);
  put(t.tp.dir + "/save.dat", "garbage");
  put(t.tp.dir + "/save.dat.1", "more garbage");
  auto back = restart(t);
  EXPECT_DOUBLE_EQ(back->run.progress.cash, 0.0);
  EXPECT_FALSE(t.tp.console.has_line_starting("loaded save"));
  const std::string stamp = std::to_string(t.tp.clock.now);
  ASSERT_FALSE(back->toast_queue.empty());
  // Searches the whole queue, so the new game may add toasts of its own after this one.
  EXPECT_NE(std::find(back->toast_queue.begin(), back->toast_queue.end(),
                      "Your save was damaged. It is kept as save.dat.damaged-" + stamp +
                          "; a new game starts."),
            back->toast_queue.end());
  // One error for each of the two files that did not load.
  EXPECT_EQ(t.tp.console.errors.size(), 2u);
  // Further saves replace save.dat and move generations along; the files set aside must come
  // through that untouched.
  for (int k = 0; k < 3; ++k) {
    t.tp.clock.now += 10;
    back->_save_game();
    back->_finish_saves();
  }
  EXPECT_EQ(slurp(t.tp.dir + "/save.dat.damaged-" + stamp), "garbage");
  EXPECT_EQ(slurp(t.tp.dir + "/save.dat.1.damaged-" + stamp), "more garbage");
}

TEST(Save, ASecondCopyOnTheSameFolderIsRefused) {
  struct Case {
    std::vector<std::string> args;
    bool refused;
  } cases[] = {
      {{}, true},
      {{"--fresh"}, true},
      {{"--daily"}, true},
      {{"--selftest", "--selftest-save"}, true},
      {{"--selftest"}, false},  // writes no save
      {{"--shot=/tmp/never.png"}, false},
  };
  // Stays alive through the loop and so holds the folder while each second copy tries to start.
  TestGame first;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.empty() ? std::string("(none)") : c.args[0]);
    testsupport::TestPlatform tp;
    // A files object of its own on the same folder plays the part of another program. restart()
    // shares the first game's object instead, and so is not refused.
    tp.files = std::make_unique<platform::DiskFiles>(first.tp.dir);
    auto plat = tp.platform();
    Game second(plat);
    second.startup(c.args);
    EXPECT_EQ(tp.console.exit_requested, c.refused);
    if (c.refused) {
      EXPECT_EQ(tp.console.exit_status, 1);
      ASSERT_EQ(tp.console.errors.size(), 1u);
      EXPECT_EQ(tp.console.errors[0],
                "quellmark: the game is already running on " + first.tp.dir + "; close it first");
    }
  }
}

TEST(Save, FailedSavesAreToldOnceAndTriedAgain) {
  struct Case {
    const char* what;
    // Both get the data folder's path: spoil makes saving there impossible and mend takes the
    // obstacle away.
    std::function<void(const std::string&dir)> spoil, mend;
    const char* toast;
  } cases[] = {
      {"save.dat is a directory",
       [](const std::string& d) {
         // The file has to go before a folder can take its name. The folder inside it keeps it
         // from being empty, which is why mending uses remove_all.
         fs::remove(d + "/save.dat");
         fs::create_directories(d + "/save.dat/x");
       },
       [](const std::string& d) { fs::remove_all(d + "/save.dat"); },
       "Couldn't save: save.dat is a folder"},
      {"the data folder is a file",
       [](const std::string& d) {
         // Mending this case removes the file and leaves no folder behind, so the next save must
         // make the folder again.
         fs::remove_all(d);
         put(d, "x");
       },
       [](const std::string& d) { fs::remove(d); }, "Couldn't save: the save folder is a file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestGame t;
    Game& g = *t.game;
    // Drops the toasts from start-up, so those counted below come from the failed saves.
    g.toast_queue.clear();
    const auto save = [&] {
      g._save_game();
      g._finish_saves();
    };
    // The second round shows that a save that works ends the silence: the next failure is told
    // anew. Within a round, three failures give one toast and one error.
    for (int round = 0; round < 2; ++round) {
      c.spoil(t.tp.dir);
      for (int k = 0; k < 3; ++k) save();
      EXPECT_EQ(count_starting(g.toast_queue, c.toast), 1);
      // The errors are not cleared between rounds, so they add up to 1 and then 2, while the
      // toasts are cleared and stay at 1.
      EXPECT_EQ(count_starting(t.tp.console.errors, "quellmark: couldn't save: "), round + 1);
      EXPECT_FALSE(g.save_failure.empty());
      c.mend(t.tp.dir);
      save();
      EXPECT_TRUE(g.save_failure.empty());
      EXPECT_TRUE(t.tp.files->exists("save.dat"));
      g.toast_queue.clear();  // shown before the next failure
    }
  }
}

// With --selftest-save every save asked for is told in a line of its own, in
// the order asked: saves that wait while the writer is busy are merged into the
// newest, and say so.
TEST(Save, EverySaveAskedForGetsItsLine) {
  TestGame t({"--fresh", "--selftest", "--selftest-save"});
  Game& g = *t.game;
  // Lets any save from start-up finish and then clears its lines, so the counts below start from
  // nothing.
  g._finish_saves();
  t.tp.console.lines.clear();
  // Another file keeps the writer busy until the game has asked three times.
  std::promise<void> started, go;
  // A shared_future can be copied, so the callback can hold its own; a plain future could only be
  // moved.
  std::shared_future<void> held = go.get_future().share();
  t.tp.files->save_generation(
      "other.dat",
      [&started, held] {
        started.set_value();
        held.wait();
        return std::optional<std::string>("other");
      },
      0);
  // Without this wait the writer might not be busy yet, and the first save could be written by
  // itself instead of being merged.
  started.get_future().wait();
  for (int k = 1; k <= 3; ++k) {
    g.run.progress.cash = double(k);
    g._save_game();
  }
  g._poll_saves();
  EXPECT_EQ(t.tp.console.lines.size(), 2u) << "the two merged are told at once";
  // The newest save is still waiting behind the held file, so its line cannot be out yet.
  EXPECT_EQ(g.saves_in_flight.size(), 1u);
  // The writer must be let go before _finish_saves, which would otherwise wait for it without end.
  go.set_value();
  g._finish_saves();
  ASSERT_EQ(t.tp.console.lines.size(), 3u);
  for (int k = 1; k <= 3; ++k) {
    const std::string& line = t.tp.console.lines[size_t(k - 1)];
    EXPECT_TRUE(line.starts_with("saved: job=0 seed=")) << line;
    EXPECT_NE(line.find(platform::strfmt(" cash=%d.00 ", k)), std::string::npos) << line;
    // Compares two truths: the first two lines must carry the note, and the third, which was
    // really written, must not.
    EXPECT_EQ(line.ends_with(" (merged into the next save)"), k < 3) << line;
  }
  EXPECT_DOUBLE_EQ(restart(t)->run.progress.cash, 3.0);
}

TEST(Save, TheWriterWorksOutsideTheFrameButLifecycleSavesWaitForIt) {
  TestGame t({"--fresh", "--selftest", "--selftest-save"});
  Game& g = *t.game;
  g.run.progress.cash = 77.0;
  // No _finish_saves follows, so the checks below hold only if the notification itself waits for
  // the writer.
  g.lifecycle(Lifecycle::FocusLost);
  // On disk and told before the notification returns.
  EXPECT_TRUE(t.tp.files->exists("save.dat"));
  EXPECT_TRUE(t.tp.console.has_line_starting("saved: job=0 seed="));
  EXPECT_TRUE(g.saves_in_flight.empty());
  // A burst of saves within one frame ends with the newest on disk.
  for (int k = 1; k <= 20; ++k) {
    g.run.progress.cash = 1000.0 + k;
    g._save_game();
  }
  g._finish_saves();
  EXPECT_TRUE(g.saves_in_flight.empty());
  // However many of the twenty were merged, the last one asked for, 1000 + 20, must be the one
  // that loads.
  EXPECT_DOUBLE_EQ(restart(t)->run.progress.cash, 1020.0);
}
