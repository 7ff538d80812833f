// The score service checking daily times by their runs: the service replays a
// posted record with the game's own code and keeps the time only when the run
// clears in it; every other record is refused with 422 and the reason; daily
// posts without one are refused unless the service allows them; a post that
// cannot be checked now is told when to come back, and no one sender holds the
// replay workers.
#include "server/replay_check.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "game/game.h"
#include "game/replay.h"
#include "platform/record/record.h"
#include "server/service.h"
#include "tests/server/loopback_service.h"
#include "tests/support/forged_records.h"

using nlohmann::json;

namespace {

// 2026-12-30 12:00:00 UTC, and that day's board.
constexpr int64_t NOON_US = 1798632000LL * 1000000;
const std::string DATE = "2026-12-30";
const std::string BOARD = "daily:" + DATE;
const std::string PLAYER = "00000000000000aa";

// The self-test bot's run of the day, played once for every test here.
const BotDaily& bot_run() {
  static const BotDaily run = play_bot_daily(DATE);
  return run;
}

double tenth(double t) {
  return std::round(t * 10.0) / 10.0;
}

json daily_post(double score, const std::optional<std::string>& replay_b64,
                const std::string& player = PLAYER, const std::string& board = BOARD) {
  json j = {{"game", "quellmark"}, {"board", board},   {"player", player},    {"name", "Kyle"},
            {"score", score},      {"version", "dev"}, {"meta", "Spoon Army"}};
  if (replay_b64) j["replay"] = *replay_b64;
  return j;
}

std::string b64(const std::string& bytes) {
  return platform::base64_encode(bytes);
}

// The same record with its first stroke's start moved 300 px sideways: one input changed, and
// since every later point is told against the one before, the whole sweep moves with it.
std::string with_one_input_changed(const std::string& record) {
  std::string raw = unpack_record(record).value();
  size_t at = 3 + 1 + 1 + 1 + DATE.size();
  while (at < raw.size() && uint8_t(raw[at]) != (game::REC_STROKE | game::REC_IN_FRAME)) ++at;
  EXPECT_LT(at, raw.size());
  size_t end = at + 1;
  const int64_t x = record_read_signed(raw, end).value();
  std::string enc;
  record_put_signed(enc, x + 300 * game::REC_POINT_STEPS);
  raw.replace(at + 1, end - at - 1, enc);
  return pack_record(raw);
}

struct Reply {
  int status = 0;
  json body;
  std::string retry_after;
};

class ReplayCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qlreplay.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    config = testsvc::unlimited_config(NOON_US);
  }
  void TearDown() override {
    service_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void start(server::ReplayCheckConfig check) {
    config.verifier = std::make_shared<server::ReplayCheck>(check);
    std::string error;
    ASSERT_TRUE(service_.start(dir_ + "/scores.sqlite", config, 0, error)) << error;
    port_ = service_.port();
  }

  Reply post(const json& body, const std::string& address = "") {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(30);
    httplib::Headers headers;
    if (!address.empty()) headers.emplace("X-Forwarded-For", address);
    auto r = cli.Post("/api/scores", headers, body.dump(), "application/json");
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.body = json::parse(r->body, nullptr, false);
    out.retry_after = r->get_header_value("Retry-After");
    return out;
  }

  json board() {
    httplib::Client cli("127.0.0.1", port_);
    auto r = cli.Get("/api/scores?game=quellmark&board=" + BOARD + "&limit=10");
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  // The verified flag of a player's row as the database holds it; -1 when there is none.
  // The posts still in the post log are folded in first, as any store opening the file does.
  int verified(const std::string& player) {
    std::string error;
    if (!server::open_store(dir_ + "/scores.sqlite", 1, error)) return -2;
    sqlite3* db = nullptr;
    int out = -1;
    if (sqlite3_open_v2((dir_ + "/scores.sqlite").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
        SQLITE_OK) {
      sqlite3_stmt* st = nullptr;
      sqlite3_prepare_v2(db, "SELECT verified FROM scores WHERE board = ? AND player = ?", -1, &st,
                         nullptr);
      sqlite3_bind_text(st, 1, BOARD.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(st, 2, player.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(st) == SQLITE_ROW) out = sqlite3_column_int(st, 0);
      sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
  }

  server::ServiceConfig config;
  std::string dir_;
  testsvc::LoopbackService service_;
  int port_ = 0;
};

TEST_F(ReplayCheckTest, RecordedRunReplaysToItsTimeAndIsKeptVerified) {
  const BotDaily& run = bot_run();
  ASSERT_GT(run.time, 0.0);
  start({});
  const Reply r = post(daily_post(tenth(run.time), b64(run.record)));
  EXPECT_EQ(r.status, 200) << r.body.dump();
  EXPECT_EQ(verified(PLAYER), 1);
  // The globe board has no run to replay.
  EXPECT_EQ(post(daily_post(3000.0, std::nullopt, "00000000000000bb", "globe")).status, 200);
}

TEST_F(ReplayCheckTest, RecordsThatDoNotShowThePostedTimeAreRefusedWithTheReason) {
  const BotDaily& run = bot_run();
  ASSERT_GT(run.time, 0.0);
  const double score = tenth(run.time);
  const std::string raw = unpack_record(run.record).value();
  // The same run recorded on the day before: the date inside the record says so.
  const BotDaily yesterday = play_bot_daily("2026-12-29");
  struct Case {
    const char* what;
    json body;
    const char* reason;
  };
  const Case cases[] = {
      {"one input changed", daily_post(score, b64(with_one_input_changed(run.record))),
       "does not clear in the posted time"},
      {"score 0.1 s better", daily_post(score - 0.1, b64(run.record)),
       "does not clear in the posted time"},
      {"score 0.1 s worse", daily_post(score + 0.1, b64(run.record)),
       "does not clear in the posted time"},
      {"truncated record", daily_post(score, b64(run.record.substr(0, run.record.size() / 2))),
       "is damaged"},
      {"record cut before the clear",
       daily_post(score, b64(pack_record(raw.substr(0, raw.size() / 2)))), "is damaged"},
      {"oversized record", daily_post(score, b64(std::string(MAX_RECORD_BYTES + 1, 'z'))),
       "too large"},
      {"another date's record", daily_post(tenth(yesterday.time), b64(yesterday.record)),
       "of another day"},
      {"garbage base64", daily_post(score, std::string("@@not*base64!!")), "not base64"},
      {"base64 of nothing useful", daily_post(score, b64("hello")), "is damaged"},
  };
  start({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Reply r = post(c.body);
    EXPECT_EQ(r.status, 422) << r.body.dump();
    ASSERT_TRUE(r.body.is_object());
    EXPECT_NE(r.body.value("error", "").find(c.reason), std::string::npos) << r.body.dump();
  }
  EXPECT_EQ(verified(PLAYER), -1) << "a refused post was kept";
  EXPECT_EQ(board()["total"], 0);
}

TEST_F(ReplayCheckTest, DailyPostsWithoutTheirRunAreRefusedUnlessAllowed) {
  for (const bool allowed : {false, true}) {
    SCOPED_TRACE(allowed ? "allowed" : "by default");
    TearDown();
    SetUp();
    server::ReplayCheckConfig check;
    check.allow_unverified = allowed;
    start(check);
    const Reply bare = post(daily_post(99.9, std::nullopt));
    EXPECT_EQ(bare.status, allowed ? 200 : 422);
    if (!allowed) {
      EXPECT_EQ(bare.body, json({{"error", "update the game to post daily times"}}));
    }
    EXPECT_EQ(verified(PLAYER), allowed ? 0 : -1);
    EXPECT_EQ(post(daily_post(3000.0, std::nullopt, PLAYER, "globe")).status, 200);
  }
}

// One worker, held by a long run posted with a long time from one address: a genuine post
// from another address waits only so long and is told to come back; the same address gets
// no second replay meanwhile; the long replay is stopped at its limit and its sender waits a
// minute for the next; and the genuine post then goes in.
TEST_F(ReplayCheckTest, APostThatCannotBeCheckedNowIsToldWhenToComeBack) {
  const BotDaily& run = bot_run();
  config.trust_proxy = true;
  server::ReplayCheckConfig check;
  check.workers = 1;
  check.seconds = 0.3;
  check.wait_seconds = 0.1;
  start(check);
  const std::string jammer = "198.51.100.7", player = "203.0.113.9";
  // A day with two Kyles, who never clear the mountain on their own, and a record that costs
  // the most a record may per second of the run: its replay holds the one worker.
  const std::string tomorrow = "daily:2026-12-31";
  const std::string costly = b64(forged::costliest("2026-12-31", 1000.0));
  const json long_run = daily_post(1000.0, costly, "00000000000000cc", tomorrow);
  Reply held;
  std::thread jam([&] { held = post(long_run, jammer); });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const Reply busy = post(daily_post(tenth(run.time), b64(run.record)), player);
  EXPECT_EQ(busy.status, 503) << busy.body.dump();
  EXPECT_FALSE(busy.retry_after.empty());
  const Reply second = post(daily_post(30.0, std::nullopt, "00000000000000dd"), jammer);
  EXPECT_NE(second.status, 429) << "a post without a run to replay waits for nothing";
  const Reply again = post(daily_post(1000.0, costly, "00000000000000dd", tomorrow), jammer);
  EXPECT_EQ(again.status, 429) << again.body.dump();
  jam.join();
  EXPECT_EQ(held.status, 503) << held.body.dump();
  EXPECT_EQ(held.retry_after, "60");
  const Reply cooling = post(long_run, jammer);
  EXPECT_EQ(cooling.status, 429) << cooling.body.dump();
  EXPECT_GE(std::atoi(cooling.retry_after.c_str()), 50) << cooling.body.dump();
  EXPECT_EQ(post(daily_post(tenth(run.time), b64(run.record)), player).status, 200);
  EXPECT_EQ(verified(PLAYER), 1);
}

}  // namespace
