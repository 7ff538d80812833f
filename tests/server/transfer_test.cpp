// Moving a game between devices, on SQLite and on a real PostgreSQL: the
// service on loopback with its clock moved by the test. A game put up is
// handed out once under its code, typed in any case with or without the dash;
// a code runs out after a day; wrong codes are limited per address; a save is
// at most 64 KB; and nothing is kept once a game is taken (the database holds
// only a code's hash meanwhile).
#include "server/transfer.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>

#include "platform/record/record.h"
#include "server/sql_connection.h"
#include "server/store.h"
#include "tests/server/loopback_service.h"

using nlohmann::json;

namespace {

// The service's clock counts microseconds, hence the factor of 1000000; the LL suffix makes the
// product 64 bits wide, as it is far beyond 32.
constexpr int64_t NOON_US = 1798632000LL * 1000000;  // 2026-12-30 12:00:00 UTC
const std::string PLAYER = "0123456789abcdef";

// A status of 0 means that no reply came at all, so a lost connection fails a test's status check
// instead of dereferencing an empty result.
struct Reply {
  int status = 0;
  json body;
  std::string retry_after;
};

// The default name carries a right-to-left override (U+202E), which the first test expects to be
// gone when the game is taken.
json put_up(const std::string& save, const std::string& player = PLAYER,
            const std::string& name = "Kyle\u202E Prime") {
  return {{"game", "quellmark"}, {"save", save}, {"player", player}, {"name", name}};
}

// The parameter names the database backend, so each TEST_P here runs once per backend, with a
// fresh database, folder and service every time.
class TransferTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char dir[] = "/tmp/qltransfer.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    std::string error;
    db_ = testsvc::fresh_database(GetParam(), dir_, error);
    ASSERT_FALSE(db_.empty()) << error;
    server::ServiceConfig config = testsvc::unlimited_config(NOON_US);
    // The service reads the time through this lambda, so a test moves it by adding to now_us,
    // without sleeping or restarting. The lambda holds the fixture's address, so the service must
    // stop before the fixture goes.
    config.clock = [this] { return now_us.load(); };
    config.trust_proxy = true;  // the tests speak for several addresses
    config.transfers_per_hour = 0.0;
    config.wrong_codes_per_hour = 10.0;
    ASSERT_TRUE(service_.start(db_, config, 60, error)) << error;
  }
  void TearDown() override {
    // The service stops before its folder is removed; the error_code overload keeps a failed
    // removal from throwing.
    service_.stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // The X-Forwarded-For header decides which address a request counts against, which works because
  // trust_proxy is set in SetUp. A body that is not JSON is parsed to a discarded value rather
  // than throwing.
  Reply post(const std::string& path, const json& body, const std::string& from = "192.0.2.1") {
    httplib::Client cli("127.0.0.1", service_.port());
    const auto r = cli.Post(path, {{"X-Forwarded-For", from}}, body.dump(), "application/json");
    if (!r) return {};
    return {r->status, json::parse(r->body, nullptr, false), r->get_header_value("Retry-After")};
  }
  std::string code_for(const std::string& save) {
    const Reply r = post("/api/transfer", put_up(save));
    // EXPECT and not ASSERT: a fatal assertion returns void, which a function with a result cannot
    // do.
    EXPECT_EQ(r.status, 200) << r.body.dump();
    return r.body.value("code", "");
  }
  Reply take(const std::string& code, const std::string& from = "192.0.2.1") {
    return post("/api/transfer/" + code, {{"game", "quellmark"}}, from);
  }
  // The codes column of the transfers table, as the database holds it.
  std::vector<std::string> held_codes() {
    std::string error;
    auto conn = GetParam() == "postgres" ? server::connect_postgres(db_, error)
                                         : server::connect_sqlite(db_, error);
    if (!conn) return {"cannot connect: " + error};
    static constexpr server::SqlStatement CODES{99, "SELECT code FROM transfers"};
    const auto rows = conn->run(CODES, {});
    std::vector<std::string> out;
    if (rows)
      for (const auto& row : *rows) out.push_back(row[0].value_or(""));
    return out;
  }

  // Atomic because the service's threads may read the clock while the test moves it.
  std::atomic<int64_t> now_us{NOON_US};

 private:
  std::string dir_, db_;
  testsvc::LoopbackService service_;
};

TEST_P(TransferTest, AGameIsHandedOutOnceUnderItsCodeTypedAnyWay) {
  const std::string save = platform::base64_encode(std::string("\x28\xb5\x2f\xfd save", 9));
  const Reply up = post("/api/transfer", put_up(save));
  ASSERT_EQ(up.status, 200) << up.body.dump();
  const std::string code = up.body.value("code", "");
  // The alphabet is the ten digits and 22 letters, leaving out I, L, O and U: 32 symbols, so ten
  // of them give 50 bits.
  EXPECT_TRUE(std::regex_match(code, std::regex("[0-9A-HJKMNP-TV-Z]{4}-[0-9A-HJKMNP-TV-Z]{4}-"
                                                "[0-9A-HJKMNP-TV-Z]{2}")))
      << code;
  EXPECT_EQ(up.body.value("expires_in", 0), 86400);
  // The database holds the code's hash, never the code.
  const std::vector<std::string> held = held_codes();
  ASSERT_EQ(held.size(), 1u);
  // The hash is taken of the normal form, so every accepted way of typing a code leads to the same
  // row.
  EXPECT_EQ(held[0], server::transfer_code_hash(server::normal_transfer_code(code)));

  std::string typed = code;
  typed.erase(std::remove(typed.begin(), typed.end(), '-'), typed.end());
  // The cast to unsigned char matters because tolower is undefined for negative char values.
  std::transform(typed.begin(), typed.end(), typed.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  const Reply got = take(typed);
  ASSERT_EQ(got.status, 200) << got.body.dump();
  EXPECT_EQ(got.body.value("save", ""), save);
  EXPECT_EQ(got.body.value("player", ""), PLAYER);
  EXPECT_EQ(got.body.value("name", ""), "Kyle Prime") << "the name as a board keeps it";
  EXPECT_EQ(got.body.size(), 3u) << got.body.dump();

  const Reply again = take(code);
  EXPECT_EQ(again.status, 404);
  EXPECT_EQ(again.body.value("error", ""), "no game waits under that code");
  EXPECT_TRUE(held_codes().empty()) << "nothing is kept once the game is taken";
}

TEST_P(TransferTest, ACodeRunsOutAfterADay) {
  const std::string save = platform::base64_encode("save");
  // Both codes are made at the same clock reading and so run out together: one is tried a second
  // before the end, the other exactly at it, where it is already refused.
  const std::string kept = code_for(save), late = code_for(save);
  now_us += server::TRANSFER_LIFE_US - 1000000;
  EXPECT_EQ(take(kept).status, 200) << "a second before its day is over";
  now_us += 1000000;
  const Reply over = take(late);
  EXPECT_EQ(over.status, 404);
  EXPECT_EQ(over.body.value("error", ""), "that code has run out");
  // The next game put up lets go of any whose time ran out.
  now_us += 1;
  code_for(save);
  // One row is the new game alone; the late one, refused but never handed out, has been cleared.
  EXPECT_EQ(held_codes().size(), 1u);
}

TEST_P(TransferTest, WrongCodesAreLimitedPerAddress) {
  const std::string code = code_for(platform::base64_encode("save"));
  const std::string walker = "198.51.100.7";
  // Odd turns send a well-formed code that nobody holds, even turns a malformed one. Both kinds
  // count, so ten misses use up the ten allowed per hour.
  for (int n = 0; n < 10; ++n) {
    const Reply miss = take(n % 2 ? "ABCD-EFGH-JK" : "not a code", walker);
    EXPECT_EQ(miss.status, 404) << n;
  }
  const Reply limited = take(code, walker);
  EXPECT_EQ(limited.status, 429) << "even a right code, from an address that walked the codes";
  // Ten an hour is one per 360 seconds, so a wait of at least 300 is expected; a missing header
  // reads as 0 and fails.
  EXPECT_GE(std::atoi(limited.retry_after.c_str()), 300);
  // A code that works counts nothing against its address; another address takes the game.
  EXPECT_EQ(take(code, "203.0.113.9").status, 200);
  now_us += 3600LL * 1000000;
  EXPECT_EQ(take("ABCD-EFGH-JK", walker).status, 404) << "an hour later the address may try again";
}

TEST_P(TransferTest, ASaveIsAtMostSixtyFourKilobytesAndWhatIsPostedIsChecked) {
  // The limit is on the decoded bytes, not on the base64 text, which is a third longer. Exactly
  // the maximum passes and one byte more gets 413.
  const std::string most(server::TRANSFER_SAVE_MAX, 'x');
  EXPECT_EQ(post("/api/transfer", put_up(platform::base64_encode(most))).status, 200);
  const Reply big = post("/api/transfer", put_up(platform::base64_encode(most + "x")));
  EXPECT_EQ(big.status, 413) << big.body.dump();
  const std::string save = platform::base64_encode("save");
  struct Case {
    json body;
    const char* why;
  } cases[] = {
      {put_up("not base64!"), "save must be the save file in base64"},
      {put_up(""), "save must be the save file in base64"},
      {put_up(save, "0123"), "player must be 16 hexadecimal digits"},
      {put_up(save, "0123456789ABCDEF"), "player must be 16 hexadecimal digits"},
      {json{{"game", "other"}, {"save", save}, {"player", PLAYER}, {"name", "K"}}, "unknown game"},
      {json{{"game", "quellmark"}, {"save", save}, {"player", PLAYER}}, "name must be text"},
      {json::array(), "the body must be a JSON object"},
  };
  // The error text is compared too, so a body refused for a different reason than the one meant
  // still fails.
  for (const Case& c : cases) {
    const Reply r = post("/api/transfer", c.body);
    EXPECT_EQ(r.status, 400) << c.body.dump();
    EXPECT_EQ(r.body.value("error", ""), c.why) << c.body.dump();
  }
  EXPECT_EQ(held_codes().size(), 1u) << "only the one game that could move waits";
}

// The last argument names each run after its backend instead of an index; gtest allows only
// letters, digits and underscores there, which binds any value added to the list.
INSTANTIATE_TEST_SUITE_P(Backends, TransferTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
