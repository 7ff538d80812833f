// The runs a daily board keeps for players to watch, on SQLite and on a real
// PostgreSQL: the service with its replay check on loopback, its clock moved
// by the test. Only the records of a board's best hundred are kept, each
// beside its own time; a run is shown only once its day is over everywhere;
// records of days long gone are dropped, at start-up and as the days turn;
// and queries that are not a kept run's get a clear refusal.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <numeric>
#include <string>
#include <thread>

#include "game/replay.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"
#include "server/replay_check.h"
#include "server/rules.h"
#include "server/service.h"
#include "tests/server/loopback_service.h"

using nlohmann::json;

namespace {

constexpr int64_t HOUR_US = 3600LL * 1000000;
constexpr int64_t DAY_US = 24 * HOUR_US;
// 2026-12-30 12:00:00 UTC; that board stops taking posts at 2026-12-31 12:00 UTC.
constexpr int64_t NOON_US = 1798632000LL * 1000000;
constexpr int64_t OVER_US = NOON_US + DAY_US;
const std::string DATE = "2026-12-30";
const std::string BOARD = "daily:" + DATE;
const std::string NEXT_DATE = "2026-12-31";
constexpr int RUNS = server::KEPT_RUNS_PER_BOARD + 2;

std::string player_n(int n) {
  return platform::strfmt("%016x", n + 1);
}

struct HonestRun {
  std::string record;  // base64, as the game posts it
  int64_t tenths = 0;
};

// Distinct honest runs of DATE: the self-test bot on devices of RUNS frame
// rates, played on a few threads.
const std::vector<HonestRun>& honest_runs() {
  static const std::vector<HonestRun> runs = [] {
    std::vector<HonestRun> out(RUNS);
    std::atomic<int> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
        for (int i; (i = next++) < RUNS;) {
          const BotDaily bot = play_bot_daily(DATE, double(15000 + i * 13) / 1e6);
          out[size_t(i)] = {platform::base64_encode(bot.record), std::llround(bot.time * 10.0)};
        }
      });
    }
    for (auto& t : threads) t.join();
    return out;
  }();
  return runs;
}

json post_of(const std::string& board, int player, int64_t tenths,
             const std::optional<std::string>& record) {
  json j = {{"game", "quellmark"},
            {"board", board},
            {"player", player_n(player)},
            {"name", platform::strfmt("K%d", player)},
            {"score", double(tenths) / 10.0},
            {"version", "dev"},
            {"meta", "Hill Sprint"}};
  if (record) j["replay"] = *record;
  return j;
}

struct Reply {
  int status = 0;
  json body;
};

class KeptRunsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qlkept.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    std::string error;
    db_ = testsvc::fresh_database(GetParam(), dir_, error);
    ASSERT_FALSE(db_.empty()) << error;
    config = testsvc::unlimited_config(NOON_US);
    config.clock = [this] { return now_us.load(); };
  }
  void TearDown() override {
    service_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void start() {
    server::ReplayCheckConfig check;
    check.allow_unverified = allow_unverified;
    config.verifier = std::make_shared<server::ReplayCheck>(check);
    std::string error;
    ASSERT_TRUE(service_.start(db_, config, 60, error)) << error;
  }
  void restart() {
    service_.stop();
    start();
  }

  Reply get(const std::string& path) {
    httplib::Client cli("127.0.0.1", service_.port());
    auto r = cli.Get(path);
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  Reply post(const json& body) {
    httplib::Client cli("127.0.0.1", service_.port());
    cli.set_read_timeout(30);
    auto r = cli.Post("/api/scores", body.dump(), "application/json");
    now_us += 1000;  // each post a little after the one before
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  Reply run_at(int rank, const std::string& board = BOARD, const std::string& extra = "") {
    return get("/api/run?game=quellmark&board=" + board + "&rank=" + std::to_string(rank) + extra);
  }
  // The record the store holds for a board's row at a rank: empty when it holds
  // none, "no row" when the board is shorter.
  std::string stored_record(int rank, const std::string& board = BOARD) {
    const auto row = service_.store().kept_run("quellmark", board, rank);
    if (!row) return "the database failed";
    return *row ? (*row)->record : "no row";
  }

  int service_port() const { return service_.port(); }
  server::Store& store() { return service_.store(); }

  server::ServiceConfig config;
  bool allow_unverified = false;
  std::atomic<int64_t> now_us{NOON_US};

 private:
  std::string dir_, db_;
  testsvc::LoopbackService service_;
};

std::string error_of(const Reply& r) {
  return r.body.is_object() ? r.body.value("error", "") : "";
}

// 102 distinct honest runs posted: the 101 slower first, then the fastest,
// which pushes the hundredth out. The hundred served are the board's first
// hundred, in its order (ties as the board orders them), each with the record
// its own player posted; the two rows below keep none.
TEST_P(KeptRunsTest, OnlyTheBestHundredKeepTheirRuns) {
  const std::vector<HonestRun>& runs = honest_runs();
  std::vector<int> by_time(RUNS);
  std::iota(by_time.begin(), by_time.end(), 0);
  std::stable_sort(by_time.begin(), by_time.end(),
                   [&](int a, int b) { return runs[size_t(a)].tenths < runs[size_t(b)].tenths; });
  for (const HonestRun& r : runs) ASSERT_GT(r.tenths, 0) << "every run clears";
  start();
  for (int i = 1; i < RUNS; ++i) {
    const int who = by_time[size_t(i)];
    ASSERT_EQ(post(post_of(BOARD, who, runs[size_t(who)].tenths, runs[size_t(who)].record)).status,
              200);
  }
  EXPECT_EQ(stored_record(101), "") << "the 101st post never kept its run";
  const std::string hundredth = stored_record(100);
  EXPECT_FALSE(hundredth.empty());
  const int fastest = by_time[0];
  ASSERT_EQ(
      post(post_of(BOARD, fastest, runs[size_t(fastest)].tenths, runs[size_t(fastest)].record))
          .status,
      200);
  EXPECT_EQ(stored_record(101), "") << "the row pushed out lost its run";
  EXPECT_EQ(stored_record(102), "");

  now_us = OVER_US;
  const Reply board = get("/api/scores?game=quellmark&board=" + BOARD + "&limit=100");
  ASSERT_EQ(board.status, 200);
  ASSERT_EQ(board.body["top"].size(), 100u);
  std::map<std::string, const HonestRun*> by_name;
  for (int i = 0; i < RUNS; ++i) by_name[platform::strfmt("K%d", i)] = &runs[size_t(i)];
  for (int rank = 1; rank <= 100; ++rank) {
    SCOPED_TRACE(rank);
    const Reply r = run_at(rank);
    ASSERT_EQ(r.status, 200) << r.body.dump();
    const json& row = board.body["top"][size_t(rank - 1)];
    EXPECT_EQ(r.body["rank"], rank);
    EXPECT_EQ(r.body["name"], row["name"]);
    EXPECT_EQ(r.body["score"], row["score"]);
    EXPECT_EQ(r.body["replay"], by_name.at(row["name"])->record);
  }
  // The records served are the runs themselves: replayed, they clear in the
  // times beside them.
  for (int rank : {1, 100}) {
    const Reply r = run_at(rank);
    const auto record = platform::base64_decode(r.body.value("replay", ""), MAX_RECORD_BYTES);
    ASSERT_TRUE(record);
    const DailyReplay replay = replay_daily(DATE, *record);
    ASSERT_TRUE(replay.cleared) << replay.reason;
    EXPECT_EQ(std::llround(replay.time * 10.0), std::llround(r.body["score"].get<double>() * 10.0));
  }
  // A removed row's run goes with it; the runs below move up, and the row that
  // comes up from beyond the hundred has none to show.
  const auto second = run_at(2).body;
  const auto removed = store().remove(
      "quellmark", BOARD,
      player_n(std::stoi(board.body["top"][0]["name"].get<std::string>().substr(1))));
  ASSERT_TRUE(removed && removed->rows == 1);
  EXPECT_EQ(run_at(1).body, [&] {
    json moved = second;
    moved["rank"] = 1;
    return moved;
  }());
  EXPECT_EQ(run_at(100).status, 404);
}

// A run is shown from the moment its day is over in every time zone: 12:00 UTC
// the next day, when its board stops taking posts. A rank without a kept run,
// whether its time came without one or nobody is there, is a 404.
TEST_P(KeptRunsTest, ARunIsRefusedWhileItsDayIsOnAndServedAfter) {
  const HonestRun& run = honest_runs()[0];
  allow_unverified = true;
  start();
  ASSERT_EQ(post(post_of(BOARD, 1, run.tenths, run.record)).status, 200);
  ASSERT_EQ(post(post_of(BOARD, 2, run.tenths + 100, std::nullopt)).status, 200);
  for (const int64_t t : {NOON_US, OVER_US - DAY_US - 14 * HOUR_US, OVER_US - 1}) {
    now_us = t;
    const Reply r = run_at(1);
    EXPECT_EQ(r.status, 403) << t;
    EXPECT_EQ(r.body, json({{"error", "the day is still on"}}));
    const std::string tomorrow = "daily:" + NEXT_DATE;
    EXPECT_EQ(run_at(1, tomorrow).status, 403) << "nor a day that has not begun everywhere";
  }
  // The last moment the board takes a post, the run is not shown; the first
  // moment it is shown, the board takes none.
  now_us = OVER_US - 1;
  EXPECT_EQ(post(post_of(BOARD, 3, run.tenths + 200, std::nullopt)).status, 200);
  now_us = OVER_US - 1;
  EXPECT_EQ(run_at(1).status, 403);
  now_us = OVER_US;
  EXPECT_EQ(error_of(post(post_of(BOARD, 4, run.tenths + 300, std::nullopt))),
            "that day's board is closed");
  now_us = OVER_US;
  const Reply r = run_at(1, BOARD, "&player=" + player_n(1));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.body, json({{"board", BOARD},
                          {"rank", 1},
                          {"name", "K1"},
                          {"score", double(run.tenths) / 10.0},
                          {"meta", "Hill Sprint"},
                          {"version", "dev"},
                          {"replay", run.record},
                          {"you", true}}));
  EXPECT_EQ(run_at(1, BOARD, "&player=" + player_n(2)).body["you"], false);
  EXPECT_FALSE(run_at(1).body.contains("you"));
  EXPECT_FALSE(run_at(1).body.contains("player")) << "a player's id is theirs to post with";
  for (int rank : {2, 3, 4}) {
    const Reply none = run_at(rank);
    EXPECT_EQ(none.status, 404) << rank;
    EXPECT_EQ(none.body, json({{"error", "no run is kept at that rank"}}));
  }
  EXPECT_EQ(run_at(1, "daily:2026-12-01").status, 404) << "a day nobody played";
}

// A record stays beside the time it was posted with: a player's faster run
// replaces their record, and a faster time without its run takes the older
// record away rather than show it beside a time it did not make.
TEST_P(KeptRunsTest, ARecordIsKeptOnlyBesideItsOwnTime) {
  const std::vector<HonestRun>& runs = honest_runs();
  const HonestRun& slow = runs[1].tenths > runs[2].tenths ? runs[1] : runs[2];
  const HonestRun& fast = runs[1].tenths > runs[2].tenths ? runs[2] : runs[1];
  ASSERT_LT(fast.tenths, slow.tenths);
  allow_unverified = true;
  start();
  ASSERT_EQ(post(post_of(BOARD, 1, slow.tenths, slow.record)).status, 200);
  ASSERT_EQ(post(post_of(BOARD, 1, fast.tenths, fast.record)).status, 200);
  EXPECT_EQ(stored_record(1), fast.record);
  ASSERT_EQ(post(post_of(BOARD, 1, slow.tenths, slow.record)).status, 200);
  EXPECT_EQ(stored_record(1), fast.record) << "a slower run changes nothing";
  ASSERT_EQ(post(post_of(BOARD, 1, fast.tenths - 10, std::nullopt)).status, 200);
  EXPECT_EQ(stored_record(1), "");
  now_us = OVER_US;
  EXPECT_EQ(run_at(1).status, 404);
}

// Records of dates more than --keep-runs-days ago are no longer served, and
// they leave the database: at the first post of a new day, and at start-up.
TEST_P(KeptRunsTest, RunsPastTheirKeptDaysAreDropped) {
  const HonestRun& run = honest_runs()[0];
  const BotDaily next = play_bot_daily(NEXT_DATE);
  const std::string next_board = "daily:" + NEXT_DATE;
  config.keep_runs_days = 3;
  allow_unverified = true;
  start();
  ASSERT_EQ(post(post_of(BOARD, 1, run.tenths, run.record)).status, 200);
  now_us = NOON_US + DAY_US;
  ASSERT_EQ(post(post_of(next_board, 1, std::llround(next.time * 10.0),
                         platform::base64_encode(next.record)))
                .status,
            200);
  // Three days after its date, a run is still there.
  now_us = NOON_US + 3 * DAY_US;
  EXPECT_EQ(run_at(1).status, 200);
  EXPECT_EQ(run_at(1, next_board).status, 200);
  // The day after, it is not served, and the day's first post drops it.
  now_us = NOON_US + 3 * DAY_US + 12 * HOUR_US;
  EXPECT_EQ(run_at(1).status, 404);
  EXPECT_EQ(run_at(1, next_board).status, 200);
  EXPECT_EQ(stored_record(1), run.record) << "nothing is dropped before a post or a start";
  ASSERT_EQ(post(post_of("daily:2027-01-03", 3, 700, std::nullopt)).status, 200);
  EXPECT_EQ(stored_record(1), "");
  EXPECT_EQ(stored_record(1, next_board), platform::base64_encode(next.record));
  // A day on, with no post at all, the next day's run goes as the service starts.
  now_us += DAY_US;
  restart();
  EXPECT_EQ(stored_record(1, next_board), "");
  EXPECT_EQ(run_at(1, next_board).status, 404);
}

// A query that is not a kept run's is refused with a reason, whatever it holds,
// before the day or the database is asked.
TEST_P(KeptRunsTest, HostileQueriesGetAClearRefusal) {
  now_us = OVER_US;
  start();
  const std::string board = "&board=" + BOARD;
  const struct {
    std::string query;
    int status;
    const char* error;
  } cases[] = {
      {"board=" + BOARD + "&rank=1", 400, "unknown game"},
      {"game=other" + board + "&rank=1", 400, "unknown game"},
      {"game=quellmark&game=other" + board + "&rank=1", 400, "game is given twice"},
      {"game=quellmark&rank=1", 400, "daily boards only"},
      {"game=quellmark&board=globe&rank=1", 400, "daily boards only"},
      {"game=quellmark&board=daily:2026-02-30&rank=1", 400, "daily boards only"},
      {"game=quellmark&board=daily:2026-12-30%00&rank=1", 400, "daily boards only"},
      {"game=quellmark&board=daily:2026-12-3&rank=1", 400, "daily boards only"},
      {"game=quellmark&board=daily:+2026-12-30&rank=1", 400, "daily boards only"},
      {"game=quellmark&board=" + std::string(5000, 'd') + "&rank=1", 400, "daily boards only"},
      {"game=quellmark" + board, 400, "rank must be"},
      {"game=quellmark" + board + "&rank=", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=0", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=-1", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=%2B1", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=01", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=1e2", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=1.0", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=1%20", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=101", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=18446744073709551617", 400, "rank must be"},
      {"game=quellmark" + board + "&rank=1&rank=2", 400, "rank is given twice"},
      {"game=quellmark" + board + "&rank=1&player=xyz", 400, "player must be"},
      {"game=quellmark" + board + "&rank=1&player=" + std::string(16, 'g'), 400, "player must be"},
      {"game=quellmark" + board + "&rank=100", 404, "no run is kept"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.query);
    const Reply r = get("/api/run?" + c.query);
    EXPECT_EQ(r.status, c.status);
    EXPECT_NE(error_of(r).find(c.error), std::string::npos) << r.body.dump();
  }
  httplib::Client cli("127.0.0.1", service_port());
  const auto posted =
      cli.Post("/api/run?game=quellmark" + board + "&rank=1", "{}", "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 405);
  EXPECT_EQ(posted->get_header_value("Allow"), "GET, HEAD, OPTIONS");
}

INSTANTIATE_TEST_SUITE_P(Backends, KeptRunsTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
