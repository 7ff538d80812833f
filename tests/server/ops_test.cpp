// The service as its operators meet it, on SQLite and a real PostgreSQL: the
// health answer in and out of an outage, the metrics' names and counts after
// known requests, the three log formats, a lost database retried quietly,
// barring and removing players, an online backup, and the board order in
// memory agreeing with the database's own counts.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "game/replay.h"
#include "platform/core/random.h"
#include "platform/record/record.h"
#include "server/board_cache.h"
#include "server/metrics.h"
#include "server/replay_check.h"
#include "server/rules.h"
#include "server/service.h"
#include "tests/server/loopback_service.h"
#include "tests/server/pg_cluster.h"

using nlohmann::json;

namespace {

// 2026-12-30 12:00:00 UTC, and that day's board.
constexpr int64_t NOON_US = 1798632000LL * 1000000;
const std::string DATE = "2026-12-30";
const std::string TODAY = "daily:" + DATE;

// Sixteen hex digits, zero-padded, so ids sort as text in the order of their numbers: player 0 is
// fifteen zeros and a 1, player 15 ends in 10. The buffer's seventeenth byte is for the
// terminator.
std::string player_n(int n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n + 1);
  return id;
}

// The score is in seconds here, while the store's rows hold tenths: 60.4 posted is 604 in a
// ScoreRow. A replay is left out; a test that needs one adds it to the result.
json score_post(const std::string& board, const std::string& player, double score) {
  return {{"game", "quellmark"}, {"board", board},   {"player", player},    {"name", "Kyle"},
          {"score", score},      {"version", "dev"}, {"meta", "Spoon Army"}};
}

// The value of one series in the metrics' text, or -1 when it is not there.
double series(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // The space after the name makes the match exact: a series with labels is found only when they
    // are given in full, and a name that merely begins another one is passed over.
    if (line.rfind(name + " ", 0) == 0) return std::stod(line.substr(name.size() + 1));
  }
  return -1;
}

// Whether text has the form of pattern: '#' stands for a digit, '*' for one
// or more digits, '_' for any character; everything else for itself.
bool shaped_like(const std::string& text, const std::string& pattern) {
  size_t t = 0;
  for (char p : pattern) {
    // Tests the length before the character, so text that ends before its pattern is a mismatch
    // and not a read past the end.
    const auto digit = [&] { return t < text.size() && text[t] >= '0' && text[t] <= '9'; };
    if (p == '#' || p == '*') {
      if (!digit()) return false;
      ++t;
      // Takes all the digits there are and gives none back, so a '*' must be followed by something
      // other than a digit: in "*.#ms" it takes the 12 of "12.3ms" and leaves the point to be
      // matched for itself.
      if (p == '*')
        while (digit()) ++t;
    } else if (p == '_') {
      if (t++ >= text.size()) return false;
    } else if (t >= text.size() || text[t++] != p) {
      return false;
    }
  }
  // Text left over after the pattern is a mismatch too, which is how the log tests notice a second
  // line.
  return t == text.size();
}

// The counter holds a running total, so only the difference of two readings tells the attempts
// made between them.
double attempts_during(const std::string& before, const std::string& after) {
  return series(after, "quellmark_db_connect_attempts_total") -
         series(before, "quellmark_db_connect_attempts_total");
}

// SetUp makes the database and the settings but starts nothing: a test first changes config or
// cache_seconds and then calls start, which is when they are read. Tests of the store alone never
// start the service and open db_ themselves.
class OpsTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qlops.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    std::string error;
    db_ = testsvc::fresh_database(GetParam(), dir_, error);
    ASSERT_FALSE(db_.empty()) << error;
    config = testsvc::unlimited_config(NOON_US);
    config.threads = 16;
  }

  void TearDown() override {
    // The service lets go of its database before the directory is removed. The removal reports
    // through ec, so a failed clean-up does not throw out of the test.
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Can be called again after stop, on the same database and with changed settings, as the log
  // test does. Ports and store are new each time, so they are taken again here.
  void start() {
    std::string error;
    ASSERT_TRUE(service_.start(db_, config, cache_seconds, error, 4, true)) << error;
    store = &service_.store();
    port_ = service_.port();
    metrics_port_ = service_.metrics_port();
  }

  void stop() {
    service_.stop();
    // The store is destroyed by the stop above; a null pointer keeps a test from using the old
    // one.
    store = nullptr;
  }

  httplib::Result get(const std::string& path, const httplib::Headers& headers = {}) {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(30);
    return cli.Get(path, headers);
  }

  httplib::Result post(const json& body) {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(30);
    return cli.Post("/api/scores", body.dump(), "application/json");
  }

  json board(const std::string& name, const std::string& player = "") {
    auto r = get("/api/scores?game=quellmark&board=" + name + "&limit=100" +
                 (player.empty() ? "" : "&player=" + player));
    // Anything but a 200 gives a null json. Asking it for "total" gives null again, so a failed
    // read shows up as a failed comparison and not as an exception.
    return r && r->status == 200 ? json::parse(r->body, nullptr, false) : json();
  }

  std::string metrics_text() {
    httplib::Client cli("127.0.0.1", metrics_port_);
    auto r = cli.Get("/metrics");
    // With an empty text series answers -1 for every name, so a failed reading cannot pass for
    // counters at zero.
    if (!r || r->status != 200) return "";
    EXPECT_EQ(r->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    return r->body;
  }

  // A test body is a class derived from the fixture and cannot reach the private port_; this lets
  // it make clients of its own.
  int port_for_clients() const { return port_; }

  server::ServiceConfig config;
  // Read by start. A negative value would serve straight from the database, with no board in
  // memory.
  double cache_seconds = 60.0;
  server::Store* store = nullptr;  // the running service's
  std::string dir_, db_;

 private:
  testsvc::LoopbackService service_;
  int port_ = 0;
  int metrics_port_ = 0;
};

// Reads the metrics, makes requests whose number and outcome are known, reads them again and
// compares the differences. The replay check is set before start because the service takes its
// settings when it is built.
TEST_P(OpsTest, MetricsCountKnownRequestsAndReplaysByName) {
  config.verifier = std::make_shared<server::ReplayCheck>(server::ReplayCheckConfig{});
  start();
  const BotDaily run = play_bot_daily(DATE);
  ASSERT_GT(run.time, 0.0);
  const std::string before = metrics_text();
  ASSERT_FALSE(before.empty());
  const auto delta = [&](const std::string& after, const std::string& name) {
    // A series that is not there yet counts as zero. With the -1 that series gives for it, a first
    // request would look like two.
    return series(after, name) - std::max(0.0, series(before, name));
  };
  for (int i = 0; i < 3; ++i) EXPECT_EQ(get("/api/scores?game=quellmark&board=globe")->status, 200);
  EXPECT_EQ(get("/api/scores?game=quellmark&board=nowhere")->status, 400);
  EXPECT_EQ(post(score_post("globe", player_n(1), 600.0))->status, 200);
  EXPECT_EQ(get("/healthz")->status, 200);
  // The bot's time is rounded to the tenth of a second that boards are kept in: 61.27 is posted as
  // 61.3.
  json genuine = score_post(TODAY, player_n(2), std::round(run.time * 10.0) / 10.0);
  genuine["replay"] = platform::base64_encode(run.record);
  EXPECT_EQ(post(genuine)->status, 200);
  // The same record beside a time five seconds shorter than it was played in: the replay does not
  // bear the time out, the post gets 422, and the board still has one row.
  json edited = score_post(TODAY, player_n(3), std::round(run.time * 10.0) / 10.0 - 5.0);
  edited["replay"] = platform::base64_encode(run.record);
  EXPECT_EQ(post(edited)->status, 422);
  EXPECT_EQ(board(TODAY)["total"], 1);

  const std::string after = metrics_text();
  const std::string scores = "quellmark_requests_total{route=\"/api/scores\",method=";
  // The four are the three reads of the globe and the one that board made of today. The two posts
  // answered 200 are the globe's and the genuine run; the edited one is counted under 422.
  EXPECT_EQ(delta(after, scores + "\"GET\",status=\"200\"}"), 4);
  EXPECT_EQ(delta(after, scores + "\"GET\",status=\"400\"}"), 1);
  EXPECT_EQ(delta(after, scores + "\"POST\",status=\"200\"}"), 2);
  EXPECT_EQ(delta(after, scores + "\"POST\",status=\"422\"}"), 1);
  EXPECT_EQ(
      delta(after, "quellmark_requests_total{route=\"/healthz\",method=\"GET\",status=\"200\"}"),
      1);
  // All statuses and methods of the route together: 4 + 1 + 2 + 1 = 8, with the health request
  // under its own route. Histogram buckets are cumulative, so the one for +Inf must equal the
  // count.
  EXPECT_EQ(delta(after, "quellmark_request_seconds_count{route=\"/api/scores\"}"), 8);
  EXPECT_EQ(delta(after, "quellmark_request_seconds_bucket{route=\"/api/scores\",le=\"+Inf\"}"), 8);
  // Only the genuine and the edited post carried a record, so two were checked and one of them
  // refused. The refused one was waited for and timed as well, hence two in both histograms below.
  EXPECT_EQ(delta(after, "quellmark_replays_checked_total"), 2);
  EXPECT_EQ(delta(after, "quellmark_replays_refused_total"), 1);
  EXPECT_EQ(delta(after, "quellmark_replay_wait_seconds_count"), 2);
  EXPECT_EQ(delta(after, "quellmark_replay_seconds_count"), 2);
  EXPECT_EQ(series(after, "quellmark_replay_queue"), 0);
  EXPECT_GE(series(after, "quellmark_board_cache_boards"), 2);  // the globe and today
  EXPECT_GT(series(after, "quellmark_board_cache_bytes"), 0);
  EXPECT_EQ(series(after, "quellmark_db_up"), 1);
  // Their counts are not known here, only that they must be there: series gives -1 for a name that
  // is missing, so zero or more is proof enough.
  for (const char* name : {"quellmark_db_errors_total", "quellmark_db_connect_attempts_total",
                           "quellmark_db_reconnects_total", "quellmark_replays_turned_away_total"})
    EXPECT_GE(series(after, name), 0) << name;
  // Every series is announced by its type.
  for (const char* type :
       {"# TYPE quellmark_requests_total counter", "# TYPE quellmark_request_seconds histogram",
        "# TYPE quellmark_replay_queue gauge"})
    EXPECT_NE(after.find(type), std::string::npos) << type;
}

// While PostgreSQL is down for five seconds under steady requests, each
// request is answered 503 at once with Retry-After; the service tries the
// database a few times with back-off instead of once per request, says one
// line when it goes and one when it is back, and is healthy again after.
TEST_P(OpsTest, AnOutageIsAnsweredAtOnceRetriedWithBackOffAndLoggedTwice) {
  if (GetParam() != "postgres") GTEST_SKIP() << "a database file does not go away";
  start();
  ASSERT_EQ(post(score_post(TODAY, player_n(1), 60.0))->status, 200);
  ASSERT_EQ(get("/healthz")->status, 200);
  const std::string before = metrics_text();
  std::string error;
  // Capturing begins before the database is halted and ends once the service is healthy again, so
  // that both the line of the loss and that of the return fall inside it.
  testing::internal::CaptureStderr();
  ASSERT_TRUE(testpg::halt(error)) << error;
  // Shared by the four client threads, which only count; the expectations are checked after they
  // have joined.
  std::atomic<int> answered{0}, unavailable{0}, without_retry{0}, healthy{0};
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  std::vector<std::thread> clients;
  for (int c = 0; c < 4; ++c) {
    // The client's number is copied, since the loop changes it while the threads run; the rest is
    // shared by reference and outlives them through the join below.
    clients.emplace_back([&, c] {
      httplib::Client cli("127.0.0.1", port_for_clients());
      // Each client goes round a health check, a board read and a post, so all three are met by
      // the outage. The deadline was set after the halt, and the database resumes only after the
      // join, so none of these requests is made with it up.
      for (int i = 0; std::chrono::steady_clock::now() < until; ++i) {
        httplib::Result r =
            i % 3 == 0 ? cli.Get("/healthz")
            : i % 3 == 1
                ? cli.Get("/api/scores?game=quellmark&board=" + TODAY + "&player=" + player_n(1))
                : cli.Post("/api/scores", score_post(TODAY, player_n(10 + c), 50.0).dump(),
                           "application/json");
        // A request without any answer is left out of the counts; the minimum of answers asked for
        // below keeps a run of such failures from passing.
        if (!r) continue;
        ++answered;
        if (r->status == 503) ++unavailable;
        if (r->status == 503 && r->get_header_value("Retry-After").empty()) ++without_retry;
        if (i % 3 == 0 && r->status == 200) ++healthy;
      }
    });
  }
  for (auto& t : clients) t.join();
  // The outcome is checked only after the captured log has been taken back, since an assertion
  // that returned here would leave stderr captured.
  const bool resumed = testpg::resume(error);
  int health = 0;
  // The database being up is not enough: the service has to come round to its next attempt. It is
  // given 200 tries with 50 ms between them, some ten seconds.
  for (int i = 0; i < 200 && health != 200; ++i) {
    health = get("/healthz")->status;
    if (health != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const std::string log = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(resumed) << error;
  EXPECT_EQ(health, 200);
  const std::string after = metrics_text();

  std::printf("a 5 s outage: %d requests answered, %d of them 503; %.0f connection attempts\n",
              answered.load(), unavailable.load(), attempts_during(before, after));
  EXPECT_GT(answered, 200) << "too few requests to show anything";
  // Every answer given in the outage was a 503, the health checks among them; one request that
  // waited for the database and got through would break the equality.
  EXPECT_EQ(unavailable, answered);
  EXPECT_EQ(without_retry, 0);
  EXPECT_EQ(healthy, 0);
  const double attempts = attempts_during(before, after);
  // At least three attempts show that the service kept trying. At most thirty, against more than
  // two hundred answers, show that attempts do not follow the number of requests.
  EXPECT_GE(attempts, 3);
  EXPECT_LE(attempts, 30) << "connection attempts during a 5 s outage";
  EXPECT_EQ(series(after, "quellmark_db_reconnects_total") -
                series(before, "quellmark_db_reconnects_total"),
            1);
  EXPECT_EQ(series(after, "quellmark_db_up"), 1);
  std::vector<std::string> lines;
  std::istringstream in(log);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  // The fixture's settings log no requests, so whatever stands here is about the database, and a
  // line per failed request or attempt would show as a larger count.
  ASSERT_EQ(lines.size(), 2u) << log;
  EXPECT_NE(lines[0].find("database lost"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("database back after"), std::string::npos) << lines[1];
  // Afterwards everything works as before.
  EXPECT_EQ(post(score_post(TODAY, player_n(2), 50.0))->status, 200);
  // Player 1's 60.0 was posted before the outage and is still there, now second behind the 50.0
  // posted after it.
  EXPECT_EQ(board(TODAY, player_n(1))["you"], json({{"rank", 2}, {"score", 60.0}}));
}

TEST_P(OpsTest, BarredPlayersStayOffTheBoardsAndRemoveTakesARowWithItsRun) {
  start();
  const std::string a = player_n(1), b = player_n(2), c = player_n(3);
  ASSERT_EQ(post(score_post(TODAY, a, 60.0))->status, 200);
  ASSERT_EQ(post(score_post(TODAY, b, 70.0))->status, 200);
  // The answer tells whether anything changed: true when the player is newly barred, false when
  // they already were. An empty optional would mean that the database failed.
  EXPECT_EQ(store->set_barred(b, true, NOON_US), std::optional<bool>(true));
  EXPECT_EQ(store->set_barred(b, true, NOON_US), std::optional<bool>(false));
  // A player can be barred without ever having posted; this one has no row on any board yet.
  EXPECT_EQ(store->set_barred(c, true, NOON_US), std::optional<bool>(true));
  // Answered as any post, so that nothing tells the barred player.
  EXPECT_EQ(post(score_post(TODAY, b, 50.0))->status, 200);
  EXPECT_EQ(post(score_post(TODAY, c, 40.0))->status, 200);
  json top = board(TODAY, b);
  // Neither barred post counted: the board holds 60.0 and b's earlier 70.0, which barring left in
  // place. Had the posts been taken, c would lead with 40.0 and b would stand at 50.0.
  EXPECT_EQ(top["total"], 2);
  EXPECT_EQ(top["top"][0]["score"], 60.0);
  EXPECT_EQ(top["you"], json({{"rank", 2}, {"score", 70.0}}));
  EXPECT_EQ(store->set_barred(b, false, NOON_US), std::optional<bool>(true));
  EXPECT_EQ(store->set_barred(b, false, NOON_US), std::optional<bool>(false));
  // The same time that was passed over while b was barred now counts and takes the first place
  // from a's 60.0.
  EXPECT_EQ(post(score_post(TODAY, b, 50.0))->status, 200);
  EXPECT_EQ(board(TODAY, b)["you"], json({{"rank", 1}, {"score", 50.0}}));

  // The run a removed row was kept for is free for its rightful player again.
  ASSERT_EQ(store->claim_run("quellmark", TODAY, "run-of-a", a, NOON_US), a);
  const auto removed = store->remove("quellmark", TODAY, a);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->rows, 1);
  EXPECT_EQ(removed->runs, 1);
  top = board(TODAY, a);
  EXPECT_EQ(top["total"], 1);
  EXPECT_EQ(top["you"], nullptr);
  EXPECT_EQ(store->claim_run("quellmark", TODAY, "run-of-a", c, NOON_US), c);
  // Removing what is no longer there is not a failure: the answer is present and counts nothing.
  const auto again = store->remove("quellmark", TODAY, a);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->rows, 0);
  EXPECT_EQ(again->runs, 0);
}

// On SQLite a post is answered once it is in the post log, and folded into
// the scores later. A row whose post still waits there is removed all the
// same by another store on the file (as `remove` runs beside the service),
// and no later fold brings it back; the player's next post counts again.
TEST_P(OpsTest, RemoveTakesARowWhosePostIsStillInThePostLog) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "only SQLite posts through a log";
  std::string error;
  auto service_side = server::open_store(db_, 2, error);
  ASSERT_TRUE(service_side) << error;
  // The time is 600 tenths, one minute. The store is used directly, without the service or the
  // board cache, so the row goes straight to the database's own handling of posts.
  server::ScoreRow row{"quellmark", TODAY, player_n(1), "Kyle", 600, "", "dev", NOON_US, false};
  EXPECT_EQ(service_side->submit(row), std::optional<bool>(true));
  row.tenths = 700;  // slower than the post in the log: not kept
  EXPECT_EQ(service_side->submit(row), std::optional<bool>(false));
  auto operator_side = server::open_store(db_, 1, error);
  ASSERT_TRUE(operator_side) << error;
  const auto removed = operator_side->remove("quellmark", TODAY, player_n(1));
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->rows, 1);
  operator_side.reset();
  // The store that took the post must see the removal made through the other one, even though it
  // was the one to log the post.
  EXPECT_EQ(service_side->total("quellmark", TODAY), std::optional<int64_t>(0));
  service_side.reset();  // folds what it still holds
  auto after = server::open_store(db_, 1, error);
  ASSERT_TRUE(after) << error;
  EXPECT_EQ(after->total("quellmark", TODAY), std::optional<int64_t>(0));
  // Slower than the 600 that was removed. It is accepted only if nothing of that earlier time is
  // left to compare it with.
  row.tenths = 800;
  EXPECT_EQ(after->submit(row), std::optional<bool>(true));
  // The outer optional says whether the database answered, the inner one whether the player has a
  // row. Both must be there, and the row must be the new one.
  EXPECT_EQ(
      after->find("quellmark", TODAY, player_n(1)),
      std::optional<std::optional<server::RankKey>>(server::RankKey{800, NOON_US, player_n(1)}));
}

// The copy is taken while posts go on, and is a database of its own.
TEST_P(OpsTest, BackupCopiesTheDatabaseWhileItIsWritten) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "PostgreSQL is backed up with pg_dump";
  start();
  // These fifty are answered before the copy begins, so the copy must hold at least them; how many
  // of the writer's posts it catches depends on timing.
  for (int i = 0; i < 50; ++i)
    ASSERT_EQ(post(score_post(TODAY, player_n(i), 60.0 + i))->status, 200);
  std::atomic<bool> done{false};
  // Posts for a new player each time, so every accepted post adds a row, and goes on until the
  // copy has been made.
  std::thread writer([&] {
    for (int i = 50; !done; ++i) post(score_post(TODAY, player_n(i), 60.0 + i));
  });
  std::string error;
  const std::string copy = dir_ + "/copy.sqlite";
  const bool ok = server::backup_sqlite(db_, copy, error);
  // The writer is stopped and joined before the result is asserted: leaving the test with the
  // thread still joinable would end the whole program.
  done = true;
  writer.join();
  ASSERT_TRUE(ok) << error;
  auto copied = server::open_store(copy, 1, error);
  ASSERT_TRUE(copied) << error;
  const auto total = copied->total("quellmark", TODAY);
  ASSERT_TRUE(total);
  EXPECT_GE(*total, 50);
  const auto keys = copied->board_keys("quellmark", TODAY);
  ASSERT_TRUE(keys);
  // The count and the rows themselves must agree within the copy, although the original was
  // growing as it was taken.
  EXPECT_EQ(int64_t(keys->size()), *total);
  // A source that does not exist is a failure and must be reported as one.
  EXPECT_FALSE(server::backup_sqlite(dir_ + "/none/there.sqlite", dir_ + "/x.sqlite", error));
}

// Each format gives one line per request with what the operator's tools read.
TEST_P(OpsTest, EachLogFormatWritesOneReadableLinePerRequest) {
  if (GetParam() != "sqlite") GTEST_SKIP() << "the same on either database";
  config.log_requests = true;
  config.trust_proxy = true;
  // A quote and a byte that is not valid UTF-8, both of which could spoil a log line. In the
  // forwarded list the client expected is the last entry, with its final 010 read as decimal 10
  // and not as octal 8.
  const httplib::Headers headers = {{"User-Agent", "Tester/1.0 \"odd\" \xff"},
                                    {"X-Forwarded-For", "198.51.100.7, 203.0.113.010"}};
  // Capturing spans the service's whole life, from before start until after stop, so the text
  // returned is everything it wrote. Comparing it whole also shows that starting and stopping add
  // no lines.
  const auto logged = [&](server::LogFormat format) {
    config.log_format = format;
    testing::internal::CaptureStderr();
    start();
    get("/api/scores?game=quellmark&board=globe", headers);
    stop();
    return testing::internal::GetCapturedStderr();
  };
  const std::string text = logged(server::LogFormat::Text);
  EXPECT_TRUE(shaped_like(text, "GET /api/scores 200 *.#ms\n")) << text;

  // The quote and the odd byte must come out as \x22 and \xFF, so that the agent stays one quoted
  // field for tools that split the line at its quotes.
  const std::string combined = logged(server::LogFormat::Combined);
  EXPECT_TRUE(
      shaped_like(combined,
                  "203.0.113.10 - - [##/___/####:##:##:## +0000] \"GET /api/scores HTTP/1.1\""
                  " 200 ## \"\" \"Tester/1.0 \\x22odd\\x22 \\xFF\" *.####\n"))
      << combined;

  const std::string line = logged(server::LogFormat::Json);
  // Asserted first, as an empty string has no last character to look at. The only newline must
  // then be the final one, which makes it exactly one line.
  ASSERT_FALSE(line.empty());
  EXPECT_EQ(line.back(), '\n');
  EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
  const json j = json::parse(line, nullptr, false);
  ASSERT_TRUE(j.is_object()) << line;
  EXPECT_EQ(j["client"], "203.0.113.10");
  EXPECT_EQ(j["method"], "GET");
  EXPECT_EQ(j["path"], "/api/scores");
  EXPECT_EQ(j["status"], 200);
  EXPECT_GT(j["bytes"].get<int>(), 20);
  EXPECT_GE(j["ms"].get<double>(), 0.0);
  // JSON text has to be valid UTF-8, so the odd byte is expected as the replacement character
  // U+FFFD, whose three bytes are written out here; the quotes come back unchanged from the
  // parser.
  EXPECT_EQ(j["agent"], "Tester/1.0 \"odd\" \xef\xbf\xbd");
  EXPECT_TRUE(shaped_like(j["time"].get<std::string>(), "####-##-##T##:##:##.###Z")) << j["time"];

  // A code that moves a game is a secret: no format writes it.
  for (const auto format :
       {server::LogFormat::Text, server::LogFormat::Combined, server::LogFormat::Json}) {
    config.log_format = format;
    testing::internal::CaptureStderr();
    start();
    httplib::Client cli("127.0.0.1", port_for_clients());
    cli.Post("/api/transfer/KYLE-2345-67", R"({"game":"quellmark"})", "application/json");
    stop();
    const std::string log = testing::internal::GetCapturedStderr();
    // The route with a dash for the code must be there, which proves that the request was logged
    // at all; without it an empty log would satisfy the check below. The answer's status does not
    // matter here.
    EXPECT_NE(log.find("/api/transfer/-"), std::string::npos) << log;
    EXPECT_EQ(log.find("KYLE"), std::string::npos) << log;
  }
}

// Random boards with many ties, posted through the order in memory while
// readers ask for ranks and another writer posts straight to the database:
// once the order is read again, every player's rank, the top and the total
// are the database's own.
TEST_P(OpsTest, CachedRanksAndTotalsAgreeWithTheDatabasesCount) {
  std::string error;
  // A board is kept for only 0.05 s, so it falls due for reading again many times while the posts
  // go on. The second store below writes past this one, which learns of those rows only by reading
  // again.
  auto cached = server::with_board_cache(server::open_store(db_, 4, error), 0.05);
  ASSERT_TRUE(cached) << error;
  auto direct = server::open_store(db_, 2, error);
  ASSERT_TRUE(direct) << error;
  // A fixed seed gives the same posts in every run; only the way the threads interleave differs.
  platform::Rng rng(2027);
  const auto row = [&](int player, int64_t tenths, int64_t posted) {
    return server::ScoreRow{"quellmark", TODAY, player_n(player), "Kyle", tenths,
                            "",          "dev", posted,           false};
  };
  constexpr int PLAYERS = 600;
  ASSERT_TRUE(cached->total("quellmark", TODAY));  // the board is now kept
  std::atomic<bool> done{false};
  // The reader only counts its failures, and the test checks the number once the thread has ended.
  std::atomic<int> failed_reads{0};
  std::thread reader([&] {
    while (!done) {
      const auto t = cached->total("quellmark", TODAY);
      const auto top = cached->top("quellmark", TODAY, 10);
      if (!t || !top) ++failed_reads;
    }
  });
  std::thread other_writer([&] {
    // A generator of its own, since the main thread is drawing from the other at the same time.
    platform::Rng own(7);
    for (int i = 0; i < 200; ++i) {
      // Players 600 to 699, while the posts through the cache are for 0 to 599: no player is
      // written from both sides, but their rows mix in one ranking.
      const int p = PLAYERS + int(own.next_u32() % 100);
      direct->submit(
          row(p, 600 + int64_t(own.next_u32() % 20), NOON_US + int64_t(own.next_u32() % 3)));
    }
  });
  // Twenty times and three stamps make sixty different pairs for up to 600 players, so many rows
  // tie on both and only the player's id is left to order them. With 1500 posts, players also post
  // again, faster or slower.
  for (int i = 0; i < 1500; ++i) {
    const int p = int(rng.next_u32() % PLAYERS);
    // Few distinct times and post stamps: ties on time, and on time and stamp.
    ASSERT_TRUE(cached->submit(
        row(p, 600 + int64_t(rng.next_u32() % 20), NOON_US + int64_t(rng.next_u32() % 3))));
  }
  // The reader goes on until the last write is in, so that reads overlap both writers to the end.
  other_writer.join();
  done = true;
  reader.join();
  EXPECT_EQ(failed_reads, 0);
  // Longer than the 50 ms a board is kept, so the next read finds it due.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  cached->total("quellmark", TODAY);  // the reload begins with this read
  // The new reading may finish after the call that began it, so the totals are compared for up to
  // 100 times 10 ms, about a second. Should they never meet, the expectation after the loop
  // reports it.
  for (int i = 0; i < 100; ++i) {
    if (cached->total("quellmark", TODAY) == direct->total("quellmark", TODAY)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(cached->total("quellmark", TODAY), direct->total("quellmark", TODAY));
  // A failed read becomes an empty list, so it fails here as a size of 0 instead of throwing.
  EXPECT_EQ(cached->top("quellmark", TODAY, 100).value_or(std::vector<server::TopEntry>{}).size(),
            100u);
  const auto want_top = direct->top("quellmark", TODAY, 100);
  const auto got_top = cached->top("quellmark", TODAY, 100);
  ASSERT_TRUE(want_top && got_top);
  // Players are compared and not times: among so many ties two different orders could show the
  // same times.
  for (size_t i = 0; i < want_top->size(); ++i)
    EXPECT_EQ((*got_top)[i].player, (*want_top)[i].player) << i;
  // Both writers' ranges are covered. A player who never happened to post must be missing on both
  // sides, and has no rank to compare.
  for (int p = 0; p < PLAYERS + 100; ++p) {
    const auto mine = direct->find("quellmark", TODAY, player_n(p));
    ASSERT_TRUE(mine);
    EXPECT_EQ(cached->find("quellmark", TODAY, player_n(p)), mine) << p;
    if (!*mine) continue;
    EXPECT_EQ(cached->ahead_of("quellmark", TODAY, **mine),
              direct->ahead_of("quellmark", TODAY, **mine))
        << p;
  }
}

// The real store, counting the reads that reach it.
class CountingStore final : public server::Store {
 public:
  // Takes over the real store, to which every call is passed on unchanged.
  explicit CountingStore(std::unique_ptr<server::Store> inner) : inner_(std::move(inner)) {}
  // Goes up once for each call that reads a board, a player's place, a kept run, a histogram or a
  // setting, even if it fails. Claims, transfers, feedback and health checks are not counted.
  // Atomic, since stores are called from several threads.
  std::atomic<int> reads{0};
  // Kept apart from the reads, so that a test can tell a post answered from memory from one that
  // was sent on.
  std::atomic<int> submits{0};

  std::optional<bool> submit(const server::ScoreRow& row) override {
    ++submits;
    return inner_->submit(row);
  }
  bool add_transfer(const server::TransferRow& row, int64_t now_us) override {
    return inner_->add_transfer(row, now_us);
  }
  std::optional<std::optional<server::TransferRow>> take_transfer(const std::string& g,
                                                                  const std::string& c) override {
    return inner_->take_transfer(g, c);
  }
  std::optional<std::vector<server::TopEntry>> top(const std::string& g, const std::string& b,
                                                   int limit) override {
    ++reads;
    return inner_->top(g, b, limit);
  }
  std::optional<std::optional<server::RankKey>> find(const std::string& g, const std::string& b,
                                                     const std::string& p) override {
    ++reads;
    return inner_->find(g, b, p);
  }
  std::optional<int64_t> ahead_of(const std::string& g, const std::string& b,
                                  const server::RankKey& k) override {
    ++reads;
    return inner_->ahead_of(g, b, k);
  }
  std::optional<int64_t> total(const std::string& g, const std::string& b) override {
    ++reads;
    return inner_->total(g, b);
  }
  std::optional<std::vector<server::RankKey>> board_keys(const std::string& g,
                                                         const std::string& b) override {
    ++reads;
    return inner_->board_keys(g, b);
  }
  bool each_key(const std::string& g, const std::string& b, int64_t from,
                const std::function<void(const server::RankKey&)>& key) override {
    // One read for the whole walk, however many keys it hands to the callback.
    ++reads;
    return inner_->each_key(g, b, from, key);
  }
  std::optional<std::string> claim_run(const std::string& g, const std::string& b,
                                       const std::string& run, const std::string& p,
                                       int64_t now) override {
    return inner_->claim_run(g, b, run, p, now);
  }
  bool keep_run(const server::ScoreRow& row, const std::string& record) override {
    return inner_->keep_run(row, record);
  }
  std::optional<std::optional<server::KeptRun>> kept_run(const std::string& g, const std::string& b,
                                                         int64_t rank) override {
    ++reads;
    return inner_->kept_run(g, b, rank);
  }
  std::optional<int64_t> drop_kept_runs_before(const std::string& day) override {
    return inner_->drop_kept_runs_before(day);
  }
  std::optional<std::optional<server::TimeHistogram>> histogram(const std::string& g,
                                                                const std::string& b) override {
    ++reads;
    return inner_->histogram(g, b);
  }
  bool add_feedback(const server::FeedbackRow& row) override { return inner_->add_feedback(row); }
  std::optional<std::vector<server::FeedbackRow>> feedback(int limit) override {
    return inner_->feedback(limit);
  }
  std::optional<std::optional<std::string>> setting(const std::string& key) override {
    ++reads;
    return inner_->setting(key);
  }
  bool set_setting(const std::string& key, const std::string& value) override {
    return inner_->set_setting(key, value);
  }
  bool healthy() override { return inner_->healthy(); }
  std::optional<Removed> remove(const std::string& g, const std::string& b,
                                const std::string& p) override {
    return inner_->remove(g, b, p);
  }
  std::optional<bool> set_barred(const std::string& p, bool barred, int64_t now) override {
    return inner_->set_barred(p, barred, now);
  }

 private:
  std::unique_ptr<server::Store> inner_;
};

// Once a board is in memory, reading it, a player's place on it and its times
// in buckets included, asks the database nothing until the board is refreshed;
// a post below the top changes that not either, and a post no faster than the
// player's time is not even sent to it.
TEST_P(OpsTest, ACachedBoardIsReadWithoutTheDatabase) {
  std::string error;
  auto counting = std::make_unique<CountingStore>(server::open_store(db_, 2, error));
  // Taken before the move below: the cache then owns the counting store, and this pointer stays
  // good for as long as the cache lives.
  CountingStore* reads = counting.get();
  // Sixty seconds are meant to outlast the test, so that no read of the database comes from the
  // board's age.
  auto cached = server::with_board_cache(std::move(counting), 60.0);
  // Player i has 600 + i tenths, so exactly i players are ahead of player i, which the loop below
  // relies on.
  for (int i = 0; i < 300; ++i)
    ASSERT_TRUE(cached->submit(server::ScoreRow{"quellmark", TODAY, player_n(i), "Kyle", 600 + i,
                                                "", "dev", NOON_US, false}));
  ASSERT_EQ(cached->total("quellmark", TODAY), 300);  // the board is read here
  ASSERT_TRUE(cached->top("quellmark", TODAY, 10));   // and its top
  // Noted only after the board and its top have been read once; from here on the number must stand
  // still.
  const int before = reads->reads;
  for (int i = 0; i < 50; ++i) {
    const auto mine = cached->find("quellmark", TODAY, player_n(i * 5));
    ASSERT_TRUE(mine && *mine);
    // Every fifth player from 0 to 245: player 10, with 610 tenths, has the ten players from 600
    // to 609 ahead.
    EXPECT_EQ(cached->ahead_of("quellmark", TODAY, **mine), i * 5);
    EXPECT_EQ(cached->total("quellmark", TODAY), 300);
    ASSERT_TRUE(cached->top("quellmark", TODAY, 10));
    const auto histogram = cached->histogram("quellmark", TODAY);
    ASSERT_TRUE(histogram && *histogram);
    EXPECT_EQ((*histogram)->total, 300);
  }
  // A new player far down the board, and one who is not there.
  ASSERT_TRUE(cached->submit(server::ScoreRow{"quellmark", TODAY, player_n(999), "Kyle", 5000, "",
                                              "dev", NOON_US, false}));
  // That a player is not on the board must be known from memory too: the answer is there, but
  // holds no row.
  const auto nobody = cached->find("quellmark", TODAY, player_n(1000));
  ASSERT_TRUE(nobody);
  EXPECT_FALSE(*nobody);
  // The new row is counted in at once, without reading the board again. At 5000 tenths it comes
  // last, far outside the ten entries of the top, which therefore still hold.
  EXPECT_EQ(cached->total("quellmark", TODAY), 301);
  EXPECT_EQ((*cached->find("quellmark", TODAY, player_n(999)))->tenths, 5000);
  ASSERT_TRUE(cached->top("quellmark", TODAY, 10));
  EXPECT_EQ(reads->reads, before);

  const int sent = reads->submits;
  // An equal time is no improvement, so 605 is turned down just as 700 is, and both without a call
  // to the store beneath.
  for (const int64_t tenths : {605, 700})  // player 5's own time, and slower
    EXPECT_EQ(cached->submit(server::ScoreRow{"quellmark", TODAY, player_n(5), "Kyle", tenths, "",
                                              "dev", NOON_US + 1, false}),
              std::optional<bool>(false));
  EXPECT_EQ(reads->submits, sent);
  // The repeated 605 came with a later stamp. The first one must stay, since among equal times the
  // earlier post ranks ahead.
  EXPECT_EQ((*cached->find("quellmark", TODAY, player_n(5)))->posted_us, NOON_US);
  // One tenth faster than the time in memory, which is enough for the post to be sent on and
  // accepted.
  EXPECT_EQ(cached->submit(server::ScoreRow{"quellmark", TODAY, player_n(5), "Kyle", 604, "", "dev",
                                            NOON_US + 2, false}),
            std::optional<bool>(true));
  EXPECT_EQ(reads->submits, sent + 1);
  // Behind players 0 to 4 (player 4's 60.4 was posted first).
  EXPECT_EQ(cached->ahead_of("quellmark", TODAY, server::RankKey{604, NOON_US + 2, player_n(5)}),
            5);
}

// Runs each test once per database, with the database's name as the ending of the test's name.
// Tests that make sense on only one of them skip themselves on the other.
INSTANTIATE_TEST_SUITE_P(Backends, OpsTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
