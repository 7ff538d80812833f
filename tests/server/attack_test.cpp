// The daily board under attack, on SQLite and on a real PostgreSQL: the service
// with its replay check, on loopback, against what a forger would send. Every
// forged, edited, stolen or unchecked time is turned away with words that say
// what is wrong but never how close the forgery came; addresses written in odd
// forms get no limit of their own; a genuine run is taken once, for its player.
#include <gtest/gtest.h>
#include <httplib.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <thread>

#include "game/replay.h"
#include "platform/record/record.h"
#include "server/replay_check.h"
#include "server/rules.h"
#include "server/service.h"
#include "tests/server/loopback_service.h"
#include "tests/support/forged_records.h"

using nlohmann::json;

namespace {

// 2026-12-30 12:00:00 UTC, and that day's board.
constexpr int64_t NOON_US = 1798632000LL * 1000000;
const std::string DATE = "2026-12-30";
const std::string BOARD = "daily:" + DATE;
const std::string OWNER = "00000000000000aa";
const std::string THIEF = "00000000000000bb";
const std::string FORGER = "00000000000000cc";

const BotDaily& bot_run() {
  static const BotDaily run = play_bot_daily(DATE);
  return run;
}

double tenth(double t) {
  return std::round(t * 10.0) / 10.0;
}

json post_of(const std::string& player, double score, const std::optional<std::string>& record,
             const std::string& board = BOARD) {
  json j = {{"game", "quellmark"}, {"board", board},   {"player", player},     {"name", "Kyle"},
            {"score", score},      {"version", "dev"}, {"meta", "Hill Sprint"}};
  if (record) j["replay"] = platform::base64_encode(*record);
  return j;
}

struct Reply {
  int status = 0;
  json body;
  std::string retry_after;
};

class AttackTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qlattack.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    std::string error;
    db_ = testsvc::fresh_database(GetParam(), dir_, error);
    ASSERT_FALSE(db_.empty()) << error;
    config = testsvc::unlimited_config(NOON_US);
  }
  void TearDown() override {
    service_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  void start() {
    config.verifier = std::make_shared<server::ReplayCheck>(server::ReplayCheckConfig{});
    std::string error;
    ASSERT_TRUE(service_.start(db_, config, 0, error)) << error;
    port_ = service_.port();
  }

  Reply send(const json& body, const httplib::Headers& headers = {}) {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(30);
    auto r = cli.Post("/api/scores", headers, body.dump(), "application/json");
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.body = json::parse(r->body, nullptr, false);
    out.retry_after = r->get_header_value("Retry-After");
    return out;
  }

  json board(const std::string& name = BOARD) {
    httplib::Client cli("127.0.0.1", port_);
    auto r = cli.Get("/api/scores?game=quellmark&board=" + name + "&limit=10");
    return r ? json::parse(r->body, nullptr, false) : json();
  }

  server::ServiceConfig config;

 private:
  std::string dir_, db_;
  testsvc::LoopbackService service_;
  int port_ = 0;
};

TEST_P(AttackTest, ForgedEditedStolenAndUncheckedTimesAreTurnedAway) {
  const BotDaily& run = bot_run();
  ASSERT_GT(run.time, 0.0);
  const BotDaily sweep = forged::sweeping_run(DATE);
  const BotDaily sweep_fast_frames = forged::sweeping_run(DATE, 0.004);
  ASSERT_GT(sweep.time, 0.0);
  ASSERT_LT(sweep.time, 0.25 * run.time) << "the forgery is no forgery";
  ASSERT_GT(sweep_fast_frames.time, 0.0);
  const BotDaily yesterday = play_bot_daily("2026-12-29");
  const double score = tenth(run.time);
  start();
  // The run's own player posts it first, and again: taken once.
  ASSERT_EQ(send(post_of(OWNER, score, run.record)).status, 200);
  ASSERT_EQ(send(post_of(OWNER, score, run.record)).status, 200);

  const struct {
    const char* what;
    json body;
    int status;
    const char* error;  // a part of the error's words
  } attacks[] = {
      {"a record that sweeps the whole mountain every frame",
       post_of(FORGER, tenth(sweep.time), sweep.record), 422, "does not clear in the posted time"},
      {"the same in frames of 4 ms",
       post_of(FORGER, std::max(tenth(sweep_fast_frames.time), 1.0), sweep_fast_frames.record), 422,
       "does not clear in the posted time"},
      {"a real run posted 0.1 s faster", post_of(FORGER, score - 0.1, run.record), 422,
       "does not clear in the posted time"},
      {"a real run posted 0.1 s slower", post_of(FORGER, score + 0.1, run.record), 422,
       "does not clear in the posted time"},
      {"a real run cut before its clear",
       post_of(FORGER, score, forged::cut_before_the_clear(run.record)), 422, "the run's record"},
      {"a real run padded after its end",
       post_of(FORGER, score, forged::padded_after_the_end(run.record)), 422, "is damaged"},
      {"one frame packed with 1.9 million strokes",
       post_of(FORGER, 60.0, forged::packed_frame(DATE, 1900000)), 422, "more input"},
      {"another day's run", post_of(FORGER, tenth(yesterday.time), yesterday.record), 422,
       "of another day"},
      {"a run stolen from its player", post_of(THIEF, score, run.record), 409,
       "already posted by another player"},
      {"a daily time without its run", post_of(FORGER, 5.0, std::nullopt), 422,
       "update the game to post daily times"},
      {"a globe time under the floor", post_of(FORGER, 50.0, std::nullopt, "globe"), 422,
       "no globe can be cleared that fast"},
      {"a board whose day is over everywhere",
       post_of(FORGER, 60.0, std::nullopt, "daily:2026-12-28"), 422, "that day's board is closed"},
      {"a board whose day has begun nowhere",
       post_of(FORGER, 60.0, std::nullopt, "daily:2027-01-01"), 422, "that day's board is closed"},
  };
  for (const auto& a : attacks) {
    SCOPED_TRACE(a.what);
    const Reply r = send(a.body);
    EXPECT_EQ(r.status, a.status) << r.body.dump();
    const std::string error = r.body.is_object() ? r.body.value("error", "") : "";
    EXPECT_NE(error.find(a.error), std::string::npos) << error;
    // Words only: no figure of the replay tells a forger how close they came.
    EXPECT_EQ(error.find_first_of("0123456789"), std::string::npos) << error;
  }
  const json b = board();
  EXPECT_EQ(b["total"], 1);
  ASSERT_EQ(b["top"].size(), 1u);
  EXPECT_EQ(b["top"][0]["score"], score);
  EXPECT_EQ(board("globe")["total"], 0);
  // A globe time at the floor is taken; so are the boards of every day still on somewhere.
  EXPECT_EQ(send(post_of(FORGER, 55.5, std::nullopt, "globe")).status, 200);
  EXPECT_EQ(send(post_of(THIEF, 60.0, std::nullopt, "daily:2026-12-31")).status, 422)
      << "an open board still wants the run";
}

// Behind a proxy, one address written another way (a zone, brackets and a port, leading
// zeros) is the same address, and a value that is no address counts as the proxy's own.
TEST_P(AttackTest, AnAddressWrittenAnotherWayHasNoLimitOfItsOwn) {
  config.trust_proxy = true;
  config.address_per_minute = 2;  // a burst of one request
  start();
  const json probe = post_of(FORGER, 5.0, std::nullopt, "globe");
  const struct {
    const char* first;
    const char* again;
  } cases[] = {
      {"2001:db8:1::1", "2001:db8:1::1%z3"}, {"2001:db8:2:0::2", "[2001:db8:2::2]:4"},
      {"10.8.8.1", "010.008.008.001"},       {"9.9.9.9", "9.9.9.9:8443"},
      {"127.0.0.1", "not an address"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.again);
    EXPECT_NE(send(probe, {{"X-Forwarded-For", c.first}}).status, 429);
    EXPECT_EQ(send(probe, {{"X-Forwarded-For", c.again}}).status, 429);
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, AttackTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
