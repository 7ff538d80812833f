// Saving and loading: what survives a restart of the program, old and
// damaged files, and the Kyles' pay for the time away.
#include <gtest/gtest.h>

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

void write_record(testsupport::TestPlatform& tp, const json& r) {
  auto packed = platform::zstd_compress(platform::to_msgpack(r));
  ASSERT_TRUE(packed);
  ASSERT_TRUE(tp.files->write_atomic("save.dat", *packed));
}

std::unique_ptr<Game> restart(TestGame& t, std::vector<std::string> args = {}) {
  auto g = std::make_unique<Game>(t.plat);
  g->startup(args);
  return g;
}

}  // namespace

TEST(Save, RoundTripKeepsTheMountainAndWhatWasFound) {
  TestGame t;
  Game& g = *t.game;
  g.job_idx = 1;
  g.job_seed = 4321;
  g._start_job(false);
  ASSERT_FALSE(g.items.empty());
  ASSERT_FALSE(g.hazards.empty());
  for (int k = 0; k < 300; ++k) {
    const int i = g.mountain[size_t(k * 7)];
    g.snow_left -= g.snow[size_t(i)] - 3;
    g.snow[size_t(i)] = 3;
  }
  g.items[0].found = true;
  g.hazards[0].hit = true;
  g.cash = 42.25;
  g.kyles = 2;
  g.job_time = 55.0;
  g.muted = true;
  g._save_game();
  const auto snow = g.snow;

  auto back = restart(t);
  EXPECT_EQ(back->job_idx, 1);
  EXPECT_EQ(back->job_seed, 4321u);
  EXPECT_EQ(back->snow, snow);
  EXPECT_EQ(back->snow_left, g.snow_left);
  EXPECT_TRUE(back->items[0].found);
  EXPECT_TRUE(back->hazards[0].hit);
  EXPECT_TRUE(back->collection.count(back->items[0].name));
  EXPECT_DOUBLE_EQ(back->cash, 42.25);
  EXPECT_TRUE(back->muted);
  EXPECT_DOUBLE_EQ(back->job_time, 0.0);
  EXPECT_TRUE(back->crew.empty());
  EXPECT_TRUE(t.tp.console.has_line_starting("loaded save: job=1 seed=4321 cash=42.25"));
}

TEST(Save, OldVersionsMapTheirJobsAndBadFilesAreIgnored) {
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
    EXPECT_EQ(g->job_idx, c.want_job);
    EXPECT_EQ(g->job_seed == 77u, c.loads);
    if (c.loads) {
      EXPECT_EQ(g->snow_left, int64_t(g->mountain.size()) * g->depth);
    }
  }
}

TEST(Save, DamagedOrIncompleteFilesStartANewGame) {
  const std::vector<std::string> bodies = {"", "not zstd at all", std::string(200, '\xff')};
  for (const auto& body : bodies) {
    TestGame t;
    ASSERT_TRUE(t.tp.files->write_atomic("save.dat", body));
    auto g = restart(t);
    EXPECT_EQ(g->job_idx, 0);
    EXPECT_FALSE(t.tp.console.has_line_starting("loaded save"));
  }
  TestGame t;
  json r = minimal_record(5, 2);
  r.erase("cash");
  write_record(t.tp, r);
  auto g = restart(t);
  EXPECT_FALSE(t.tp.console.has_line_starting("loaded save"));
}

TEST(Save, HandEditedValuesAreClamped) {
  TestGame t;
  json r = minimal_record(5, 0);
  r["kyles"] = 50;
  r["tool"] = 12;
  r["rank"] = -3;
  write_record(t.tp, r);
  auto g = restart(t);
  EXPECT_EQ(g->kyles, 40);
  EXPECT_EQ(g->tool_idx, 8);
  EXPECT_EQ(g->kyle_rank, 0);
}

TEST(Save, OfflineEarningsAreCappedAndHalved) {
  struct Case {
    double away;
    double earned;
    const char* toast_start;
  } cases[] = {
      {3 * 3600.0, 7200.0, "While you were gone (3h 0m), the Kyles shoveled $7.2k."},
      {50.0, 0.0, "Welcome back."},
      {-500.0, 0.0, "Welcome back."},
  };
  for (const auto& c : cases) {
    TestGame t;
    json r = minimal_record(5, 0);
    r["kyle_rate"] = 2.0;
    r["time"] = double(t.tp.clock.now) - c.away;
    write_record(t.tp, r);
    auto g = restart(t);
    EXPECT_DOUBLE_EQ(g->cash, 12.5 + c.earned) << c.away;
    ASSERT_FALSE(g->toast_queue.empty());
    EXPECT_EQ(g->toast_queue.back().rfind(c.toast_start, 0), 0u) << g->toast_queue.back();
  }
}

TEST(Save, TimeKeepsTheFractionOfTheSecond) {
  TestGame t;
  t.tp.clock.fraction = 0.75;
  t.game->_save_game();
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
  g.cash = 10.0;
  g._finish_job();
  const double paid = g.cash;
  ASSERT_GT(paid, 10.0);
  auto back = restart(t);
  EXPECT_TRUE(back->job_done);
  EXPECT_DOUBLE_EQ(back->cash, paid);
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
    TestGame t({"--selftest", "--selftest-save"});
    t.game->_save_game();
    EXPECT_TRUE(t.tp.files->exists("save.dat"));
    EXPECT_TRUE(t.tp.console.has_line_starting("saved: job=0"));
  }
  {
    TestGame t;
    t.game->daily = "2025-01-05";
    t.frames(700);  // past the 10-second autosave
    t.game->lifecycle(Lifecycle::FocusLost);
    EXPECT_FALSE(t.tp.files->exists("save.dat"));
  }
  {
    testsupport::TestPlatform tp;
    auto plat = tp.platform();
    Game g(plat);
    g.lifecycle(Lifecycle::QuitRequest);  // before start-up has finished
    EXPECT_FALSE(tp.files->exists("save.dat"));
  }
}
