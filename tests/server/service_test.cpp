// The score service's rules, over HTTP on loopback, against SQLite and a real
// PostgreSQL: what is refused, what is kept, how boards rank, the limits, the
// version reply and feedback.
#include "server/service.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <latch>
#include <nlohmann/json.hpp>
#include <thread>

#include "platform/core/strfmt.h"
#include "server/board_cache.h"
#include "server/rules.h"
#include "tests/server/pg_cluster.h"

using nlohmann::json;

namespace {

// 2026-12-30 12:00:00 UTC.
constexpr int64_t NOON_US = 1798632000LL * 1000000;
// The LL keeps the product in 64 bits: 86,400,000,000 microseconds do not fit a 32-bit int. Added
// to NOON_US it gives noon of 2026-12-31.
constexpr int64_t DAY_US = 86400LL * 1000000;
const std::string TODAY = "daily:2026-12-30";

// Makes the sixteen hex digits the service takes as a player, with room for the closing NUL. The
// number is shifted by one, so player_n(0) ends in 1 and is not all zeros, and player_n(99) ends
// in 64.
std::string player_n(int n) {
  char id[17];
  std::snprintf(id, sizeof id, "%016x", n + 1);
  return id;
}

// A post the service takes as it stands when the board is open and the score is in range. Tests of
// refusals start from it and change one thing, so that the refusal can only come from that change.
json score_post(const std::string& board, const std::string& player, double score,
                const std::string& name = "Snow Kyle") {
  return {{"game", "quellmark"}, {"board", board},   {"player", player},    {"name", name},
          {"score", score},      {"version", "dev"}, {"meta", "Spoon Army"}};
}

// What a test sees of an answer. A status of 0 means that no HTTP reply came at all, so a
// comparison with a real status fails instead of the test crashing.
struct Reply {
  int status = 0;
  json body;
  httplib::Headers headers;
};

// Runs a real service on a loopback port against the database the parameter names. A test sets
// config and cache_seconds first and then calls start(); stop() followed by start() brings up a
// second service on the same database, which is how tests show what outlives a process. The clock
// is now_us and stands still until a test moves it, so limits, dates and the order of posts do not
// depend on how fast the test runs.
class ServiceTest : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/qlsrv.XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    dir_ = dir;
    // Each test gets an empty database of its own on either backend, so totals and ranks can be
    // compared with exact numbers.
    if (GetParam() == "postgres") {
      std::string error;
      db_ = testpg::fresh_database(error);
      ASSERT_FALSE(db_.empty()) << error;
    } else {
      db_ = dir_ + "/scores.sqlite";
    }
    config.log_requests = false;
    // Zero turns a limit off here. With the clock standing still a limit would never refill, and
    // tests that send hundreds of posts would run into it; the tests of the limits set their own
    // values before start().
    config.address_per_minute = 0;
    config.player_posts_per_minute = 0;
    config.feedback_per_minute = 0;
    config.threads = 8;
    // The service calls this from its own threads while the test thread moves the time, which is
    // why now_us is atomic.
    config.clock = [this] { return now_us.load(); };
  }

  // The service and its store go first, since the SQLite file lies in the folder being removed.
  // The error_code form keeps a failed removal from throwing out of the teardown.
  void TearDown() override {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  // Opens the store and starts the service with the config as it stands.
  void start() {
    std::string error;
    store_ = server::open_store(db_, 4, error);
    ASSERT_TRUE(store_) << error;
    // The cache takes over the plain store and wraps it, so from here on store_ is the cached one.
    // It gets the same clock as the service, so that both agree on which day is today.
    store_ = server::with_board_cache(std::move(store_), cache_seconds, config.clock);
    service_ = std::make_unique<server::Service>(*store_, config);
    // Port 0 lets the system pick a free one, and bind() returns it. This happens before the
    // thread starts, so port_ is known before a request is sent.
    port_ = service_->bind("127.0.0.1", 0, error);
    ASSERT_GT(port_, 0) << error;
    // run() does not return until stop() is called, so it needs a thread of its own.
    thread_ = std::thread([this] { service_->run(); });
    // Waits up to 500 times 2 ms, about a second, for the service to come up.
    for (int i = 0; i < 500 && !service_->running(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_TRUE(service_->running());
  }

  // The order matters: the service is told to stop, its thread is joined, and then the service is
  // destroyed before the store it holds a reference to. A second call finds null pointers and no
  // joinable thread and does nothing, so a test may call it and TearDown() again after it.
  void stop() {
    if (service_) service_->stop();
    if (thread_.joinable()) thread_.join();
    service_.reset();
    store_.reset();
  }

  // One request on a new connection. Any method other than POST and GET goes out as OPTIONS, so
  // DELETE, PUT and the like have to be sent with raw().
  Reply send(const std::string& method, const std::string& path, const std::string& body = "",
             const httplib::Headers& headers = {}) {
    httplib::Client cli("127.0.0.1", port_);
    cli.set_read_timeout(10);
    httplib::Result r = method == "POST"  ? cli.Post(path, headers, body, "application/json")
                        : method == "GET" ? cli.Get(path, headers)
                                          : cli.Options(path, headers);
    Reply out;
    if (!r) return out;
    out.status = r->status;
    out.headers = r->headers;
    // With exceptions off, a body that is not JSON, such as the empty one of a 204, becomes a
    // discarded value. contains() on it is false, so a check for "error" fails rather than throws.
    out.body = json::parse(r->body, nullptr, false);
    return out;
  }

  Reply post(const json& body) { return send("POST", "/api/scores", body.dump()); }

  // Sends raw bytes and returns what came back within wait_s, the socket left
  // open for writing so that only the service can end the exchange.
  std::string raw(const std::string& bytes, int wait_s = 5) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string got;
    // MSG_NOSIGNAL makes a send to a connection already closed by the service return an error;
    // without it the SIGPIPE would end the whole test program.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == ssize_t(bytes.size())) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(wait_s);
      char buf[4096];
      for (;;) {
        // The time left is worked out anew in each round, so a reply that arrives in small pieces
        // cannot stretch the wait beyond wait_s.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              until - std::chrono::steady_clock::now())
                              .count();
        pollfd p{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&p, 1, int(left)) <= 0) break;
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        // Zero means the service closed the connection, a negative value an error; either way what
        // has arrived so far is the result.
        if (n <= 0) break;
        got.append(buf, size_t(n));
        // One whole reply is enough; its body is a short JSON object.
        const size_t head = got.find("\r\n\r\n");
        // The brace is looked for only after the blank line, so one in a header does not count.
        // Without this exit a connection the service keeps open would hold the test until the time
        // is up.
        if (head != std::string::npos && got.find('}', head) != std::string::npos) break;
      }
    }
    ::close(fd);
    // Empty when the connection failed or nothing came in time. The callers compare the start of
    // the text with a status line, so an empty result fails there.
    return got;
  }

  int port() const { return port_; }

  // Reads a board the way the game does. Without a player the parameter is left out altogether,
  // and the "you" of the answer is null.
  Reply board(const std::string& board, const std::string& player = "", int limit = 10) {
    std::string path =
        "/api/scores?game=quellmark&board=" + board + "&limit=" + std::to_string(limit);
    if (!player.empty()) path += "&player=" + player;
    return send("GET", path);
  }

  // start() builds the service from these values as they stand, so a change belongs before
  // start(), or between stop() and the next start().
  server::ServiceConfig config;
  // How long a board's order may be served from memory. At 0 no board is held, and answers then
  // come without a histogram.
  double cache_seconds = 60.0;
  // The service's time in microseconds since 1970.
  std::atomic<int64_t> now_us{NOON_US};
  // Tests use it directly to read feedback rows back and to add many of them without HTTP. It is
  // replaced by each start() and gone after stop().
  std::unique_ptr<server::Store> store_;

 private:
  std::string dir_;

 protected:
  // Open to the tests so that they can start a second store on the same database, as another
  // instance of the service would.
  std::string db_;

 private:
  std::unique_ptr<server::Service> service_;
  std::thread thread_;
  int port_ = 0;
};

// Each case has one thing wrong with it and is judged by its status; at the end the board must
// still be empty. The clock says 2026-12-30, so the board of 2026-12-31 is open and that of
// 2027-01-01 is not.
TEST_P(ServiceTest, RefusesBadPostsAndKeepsNothingOfThem) {
  start();
  const std::string p = player_n(1);
  // A good post with one field replaced, as text ready to send.
  auto with = [&](const char* key, json value) {
    json j = score_post(TODAY, p, 63.8);
    j[key] = std::move(value);
    return j.dump();
  };
  auto without = [&](const char* key) {
    json j = score_post(TODAY, p, 63.8);
    j.erase(key);
    return j.dump();
  };
  // A field given as JSON text, which may nest deeper than a value here is walked.
  auto with_text = [&](const char* key, const std::string& text) {
    // Puts the field in front of the closing brace. The leading comma is right because the object
    // still has its other fields.
    std::string body = without(key);
    body.insert(body.size() - 1, ",\"" + std::string(key) + "\":" + text);
    return body;
  };
  // Five thousand arrays inside each other, in a field the service does not read. Depth there is
  // no reason for a refusal by itself; this body also lacks its board, player and score, so a
  // plain 400 has to come back rather than a crash or a dropped connection.
  std::string deep = "{\"game\":\"quellmark\",\"x\":";
  for (int i = 0; i < 5000; ++i) deep += '[';
  deep += std::string(5000, ']') + "}";
  // The statuses tell the kinds of refusal apart: 400 for a body or field that is malformed or out
  // of range, 422 for a well-formed date whose board is not open yet, and 413 for a body over the
  // cap. For the last one the meta text alone is longer than BODY_MAX_BYTES.
  const struct {
    const char* what;
    std::string body;
    int status;
  } cases[] = {
      {"not JSON", "score=1", 400},
      {"an array", "[1,2]", 400},
      {"NaN", "{\"game\":\"quellmark\",\"score\":NaN}", 400},
      {"wrong game", with("game", "snowgame"), 400},
      {"game missing", without("game"), 400},
      {"game as a number", with("game", 7), 400},
      {"unknown board", with("board", "weekly"), 400},
      {"no such date", with("board", "daily:2026-02-30"), 400},
      {"short date", with("board", "daily:2026-1-05"), 400},
      {"the day after tomorrow", with("board", "daily:2027-01-01"), 422},
      {"board as a number", with("board", 20261230), 400},
      {"short player", with("player", "0123456789abcde"), 400},
      {"player not hex", with("player", "0123456789abcdeg"), 400},
      {"player as a number", with("player", 123), 400},
      {"player missing", without("player"), 400},
      {"name as a number", with("name", 5), 400},
      {"score as text", with("score", "63.8"), 400},
      {"score as true", with("score", true), 400},
      {"score missing", without("score"), 400},
      {"negative score", with("score", -5.0), 400},
      {"zero score", with("score", 0.0), 400},
      {"huge score", with("score", 1e300), 400},
      {"daily score beyond a day", with("score", 86400.1), 400},
      {"version as a number", with("version", 1), 400},
      {"meta as an array", with("meta", json::array({"x"})), 400},
      {"replay as a number", with("replay", 42), 400},
      {"deep JSON", deep, 400},
      {"deep JSON in the name", with_text("name", std::string(5000, '[') + std::string(5000, ']')),
       400},
      {"an object in the score", with("score", json::parse("{\"a\":{\"b\":1}}")), 400},
      {"a body over the cap", with("meta", std::string(server::BODY_MAX_BYTES + 1, 'x')), 413},
  };
  for (const auto& c : cases) {
    const Reply r = send("POST", "/api/scores", c.body);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.status != 413) {
      EXPECT_TRUE(r.body.contains("error")) << c.what;
    }
  }
  // Overflowing exponents do not parse at all.
  EXPECT_EQ(send("POST", "/api/scores",
                 "{\"game\":\"quellmark\",\"board\":\"globe\",\"player\":\"" + p +
                     "\",\"name\":\"x\",\"score\":1e400}")
                .status,
            400);
  const Reply b = board(TODAY);
  ASSERT_EQ(b.status, 200);
  EXPECT_EQ(b.body["total"], 0);
  EXPECT_TRUE(b.body["top"].empty());
}

// What a newer game may add is taken, however it is made; the fields the
// service reads keep their bound.
TEST_P(ServiceTest, TakesPostsWithFieldsItDoesNotReadWhateverTheirShape) {
  start();
  // The same depth that is refused with 400 when it stands in the name.
  const std::string nested = std::string(5000, '[') + std::string(5000, ']');
  const struct {
    const char* what;
    std::string extra;  // the fields added to a good post, as JSON text
  } cases[] = {
      {"an array holding an object", R"("zzz":[1,{"a":null}])"},
      {"objects in objects", R"("device":{"os":{"name":"Linux","v":[6,1]}},"n":null)"},
      {"deep nesting", "\"x\":" + nested},
      {"a field named like one it reads, but nested", R"("names":{"name":{"a":[]}})"},
  };
  // Gives each case its own player and time. One player would keep a single row, and the total
  // below could not show that every post was taken.
  int n = 0;
  for (const auto& c : cases) {
    std::string body = score_post(TODAY, player_n(n), 60.0 + n, "Kyle").dump();
    body.insert(body.size() - 1, "," + c.extra);
    EXPECT_EQ(send("POST", "/api/scores", body).status, 200) << c.what;
    const json fb = {{"game", "quellmark"}, {"text", c.what}};
    std::string fb_body = fb.dump();
    fb_body.insert(fb_body.size() - 1, "," + c.extra);
    EXPECT_EQ(send("POST", "/feedback", fb_body).status, 200) << c.what;
    ++n;
  }
  // The total equals the number of cases, so each post with an extra field was stored and not just
  // answered with 200.
  EXPECT_EQ(board(TODAY).body["total"], n);
  const auto rows = store_->feedback(10);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), size_t(n));
  // The fields it reads hold no more than one level, in feedback too.
  for (const char* field : {"text", "info", "version", "game"}) {
    json fb = {{"game", "quellmark"}, {"text", "hi"}};
    // Two levels, one more than a field may hold. The message names the field even for "game",
    // which shows that the depth is checked before the value is compared with the game's name.
    fb[field] = json::parse("[[1]]");
    const Reply r = send("POST", "/feedback", fb.dump());
    EXPECT_EQ(r.status, 400) << field;
    EXPECT_EQ(r.body.value("error", ""), std::string(field) + " is nested too deeply");
  }
}

// Bodies the service cannot bound before reading them, or would take from
// any web page, are refused before they are read or used.
TEST_P(ServiceTest, RefusesBodiesWithoutALengthAndBodiesNotSentAsJson) {
  start();
  const std::string body = score_post(TODAY, player_n(1), 63.8).dump();
  const std::string chunk = std::string(20 * 1024, ' ');
  char size[16];
  // A chunk announces its length in hex: 20 * 1024 is 20480, sent as 5000.
  std::snprintf(size, sizeof size, "%zx", chunk.size());
  // The requests are written out byte by byte because an HTTP client would add a length or refuse
  // to send some of them. The status lines end in a space so that the whole code is compared.
  const struct {
    const char* what;
    std::string request;
    const char* status_line;
  } cases[] = {
      {"a chunked 20 KB body",
       "POST /api/scores HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n" +
           std::string(size) + "\r\n" + chunk + "\r\n0\r\n\r\n",
       "HTTP/1.1 411 "},
      // Answered at once, not when the sender gives up and closes.
      {"a POST without a length", "POST /api/scores HTTP/1.1\r\nHost: x\r\n\r\n" + body,
       "HTTP/1.1 411 "},
      {"a PUT without a length elsewhere", "PUT /anything HTTP/1.1\r\nHost: x\r\n\r\nxxxx",
       "HTTP/1.1 411 "},
      {"a chunked GET",
       "GET /api/version HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
       "HTTP/1.1 411 "},
      {"an unknown method", "BREW /pot HTTP/1.1\r\nHost: x\r\n\r\n", "HTTP/1.1 400 "},
      {"a NUL in a file path", "GET /index.html%00.js HTTP/1.1\r\nHost: x\r\n\r\n",
       "HTTP/1.1 400 "},
  };
  for (const auto& c : cases) {
    // Three seconds is the patience here. A service that waited for a body it cannot measure would
    // leave this empty, and the comparison with the status line would fail.
    const std::string got = raw(c.request, 3);
    EXPECT_EQ(got.rfind(c.status_line, 0), 0u) << c.what << ": " << got.substr(0, 200);
    // A reply sent without reading the body has to close the connection, because the bytes still
    // on their way would otherwise be taken for the next request.
    if (got.find("HTTP/1.1 411 ") == 0) {
      EXPECT_NE(got.find("Connection: close"), std::string::npos) << c.what;
    }
    EXPECT_NE(got.find("\"error\""), std::string::npos) << c.what;
    // The refusal has to come from the missing length or the bad request itself, not from a path
    // that happens to have no handler, as with PUT /anything.
    EXPECT_EQ(got.find("not found"), std::string::npos) << c.what;
  }
  httplib::Client cli("127.0.0.1", port());
  for (const char* path : {"/api/scores", "/feedback"}) {
    const json fb = {{"game", "quellmark"}, {"text", "hi"}};
    // The body is a good one for its path, so the content type is the only reason left for the
    // 415.
    const std::string b = std::string(path) == "/feedback" ? fb.dump() : body;
    // A web page can send the first two types to another site without the browser asking that site
    // beforehand; application/json makes it ask.
    for (const char* type : {"text/plain", "application/x-www-form-urlencoded", ""}) {
      const auto r = cli.Post(path, b, type);
      ASSERT_TRUE(r);
      EXPECT_EQ(r->status, 415) << path << " as " << type;
    }
    // The type is compared without regard to case, and what follows the semicolon is ignored.
    const auto ok = cli.Post(path, b, "Application/JSON; charset=utf-8");
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->status, 200) << path;
  }
  EXPECT_EQ(board(TODAY).body["total"], 1);
}

// A method that one of the API's paths does not answer is told which ones it
// does, at once and without its body being read.
TEST_P(ServiceTest, AnswersOtherMethodsOnItsPathsWithTheOnesAllowed) {
  start();
  const std::string scores = "GET, HEAD, POST, OPTIONS", version = "GET, HEAD, OPTIONS",
                    feedback = "POST, OPTIONS";
  // The cases differ in how the body is announced: not at all, with a length, or chunked. A PUT
  // without a length gets 405 here but 411 on an unknown path, so the method is judged before the
  // length on the API's own paths.
  const struct {
    const char* request;
    std::string allow;
  } cases[] = {
      {"DELETE /api/scores HTTP/1.1\r\nHost: x\r\n\r\n", scores},
      {"DELETE /api/scores?game=quellmark&board=globe HTTP/1.1\r\nHost: x\r\n\r\n", scores},
      {"PUT /api/scores HTTP/1.1\r\nHost: x\r\nContent-Length: 4\r\n\r\nxxxx", scores},
      {"PUT /api/scores HTTP/1.1\r\nHost: x\r\n\r\n", scores},
      {"PATCH /api/scores HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n", scores},
      {"POST /api/version HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", version},
      {"DELETE /api/version HTTP/1.1\r\nHost: x\r\n\r\n", version},
      {"GET /feedback HTTP/1.1\r\nHost: x\r\n\r\n", feedback},
      {"PUT /feedback HTTP/1.1\r\nHost: x\r\nContent-Length: 2\r\n\r\n{}", feedback},
      {"TRACE /feedback HTTP/1.1\r\nHost: x\r\n\r\n", feedback},
  };
  for (const auto& c : cases) {
    const std::string got = raw(c.request, 3);
    const std::string head = got.substr(0, got.find("\r\n\r\n"));
    EXPECT_EQ(got.rfind("HTTP/1.1 405 ", 0), 0u) << c.request << got.substr(0, 200);
    // Both line ends are part of the search, so the list has to match as a whole; a method too
    // many or too few fails.
    EXPECT_NE(head.find("\r\nAllow: " + c.allow + "\r\n"), std::string::npos) << c.request << head;
    EXPECT_NE(got.find("\"error\""), std::string::npos) << c.request;
    // Where the request announced a body, the service leaves it unread and has to close the
    // connection.
    if (std::string(c.request).find("Content-Length") != std::string::npos ||
        std::string(c.request).find("chunked") != std::string::npos) {
      EXPECT_NE(head.find("Connection: close"), std::string::npos) << c.request;
    }
  }
  // The methods it names are answered.
  httplib::Client cli("127.0.0.1", port());
  const auto head = cli.Head("/api/scores?game=quellmark&board=globe");
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(send("OPTIONS", "/feedback").status, 204);
  EXPECT_EQ(board("globe").body["total"], 0);
}

// Posts 80.0, then 70.54, then 90.0 for one player: the second replaces the first and the third
// changes nothing, though all three are answered with 200.
TEST_P(ServiceTest, KeepsOneBestPerPlayerPerBoard) {
  start();
  const std::string p = player_n(7);
  EXPECT_EQ(post(score_post(TODAY, p, 80.0, "First")).status, 200);
  EXPECT_EQ(post(score_post(TODAY, p, 70.54, "Faster")).status, 200);
  // Slower again, and in capitals: the same player, nothing changes.
  std::string upper = p;
  for (char& c : upper) c = char(std::toupper(c));
  const Reply slow = post(score_post(TODAY, upper, 90.0, "Slower"));
  EXPECT_EQ(slow.status, 200);
  // The answer to a slower time is the same as to a better one; the sender is not told that the
  // row stayed.
  EXPECT_EQ(slow.body, json({{"ok", true}}));
  // The same player on the globe board and on tomorrow's board is another row.
  EXPECT_EQ(post(score_post("globe", p, 3000.0)).status, 200);
  EXPECT_EQ(post(score_post("daily:2026-12-31", p, 50.0)).status, 200);

  const Reply b = board(TODAY, p);
  ASSERT_EQ(b.status, 200);
  EXPECT_EQ(b.body["total"], 1);
  ASSERT_EQ(b.body["top"].size(), 1u);
  // The name belongs to the best post, not to the latest, and 70.54 comes back as 70.5 because
  // scores are kept to a tenth of a second.
  EXPECT_EQ(b.body["top"][0], json({{"rank", 1},
                                    {"name", "Faster"},
                                    {"score", 70.5},
                                    {"meta", "Spoon Army"},
                                    {"you", true}}));
  EXPECT_EQ(b.body["you"], json({{"rank", 1}, {"score", 70.5}}));
  EXPECT_EQ(board("globe").body["total"], 1);
}

// The ids are given out against the order of the posts: c posts 60.0 first and a posts 60.0 last.
// Breaking the tie by id or by name would put Ay before Cee, so the expected order can only come
// from the time of the post.
TEST_P(ServiceTest, RanksByTimeThenByTheEarlierPost) {
  start();
  const std::string a = player_n(1), b = player_n(2), c = player_n(3);
  EXPECT_EQ(post(score_post(TODAY, c, 60.0, "Cee")).status, 200);
  // Moves the clock by a millisecond, so that no two posts carry the same time and the tie has one
  // right answer.
  now_us += 1000;
  EXPECT_EQ(post(score_post(TODAY, b, 50.0, "Bee")).status, 200);
  now_us += 1000;
  EXPECT_EQ(post(score_post(TODAY, a, 60.0, "Ay")).status, 200);
  const Reply r = board(TODAY, a);
  ASSERT_EQ(r.status, 200);
  std::vector<std::string> names;
  for (const auto& e : r.body["top"]) names.push_back(e["name"]);
  EXPECT_EQ(names, (std::vector<std::string>{"Bee", "Cee", "Ay"}));
  EXPECT_EQ(r.body["top"][2]["rank"], 3);
  EXPECT_EQ(r.body["top"][2]["you"], true);
  EXPECT_EQ(r.body["top"][1]["you"], false);
  EXPECT_EQ(r.body["you"], json({{"rank", 3}, {"score", 60.0}}));
  EXPECT_EQ(r.body["total"], 3);
  // Improving moves the row and takes the time of the new post for ties.
  now_us += 1000;
  // Cee now ties with Bee at 50.0 but posted that time later, so it ranks second. Had the row kept
  // the time of its first post, it would rank first.
  EXPECT_EQ(post(score_post(TODAY, c, 50.0, "Cee")).status, 200);
  EXPECT_EQ(board(TODAY, c).body["you"], json({{"rank", 2}, {"score", 50.0}}));
}

// Fifteen players with 30.0 to 44.0 s and a top of ten. player_n(12) has 42.0 and twelve faster
// players ahead, hence rank 13, given in "you" since the top does not reach that far.
TEST_P(ServiceTest, ShowsThePlayerBeyondTheTopAndCountsEveryone) {
  start();
  for (int i = 0; i < 15; ++i) {
    EXPECT_EQ(post(score_post(TODAY, player_n(i), 30.0 + i, platform::strfmt("K%d", i))).status,
              200);
  }
  const Reply r = board(TODAY, player_n(12));
  ASSERT_EQ(r.status, 200);
  ASSERT_EQ(r.body["top"].size(), 10u);
  for (int i = 0; i < 10; ++i) {
    EXPECT_EQ(r.body["top"][i]["rank"], i + 1);
    EXPECT_EQ(r.body["top"][i]["you"], false);
  }
  EXPECT_EQ(r.body["you"], json({{"rank", 13}, {"score", 42.0}}));
  EXPECT_EQ(r.body["total"], 15);
  // A player without a score, and no player at all: "you" is null.
  EXPECT_TRUE(board(TODAY, player_n(99)).body["you"].is_null());
  EXPECT_TRUE(board(TODAY).body["you"].is_null());
  // Limits are held to 1..100.
  EXPECT_EQ(board(TODAY, "", 0).body["top"].size(), 1u);
  // A limit of 1000 is accepted and held to 100, and the board has just 15 rows to give.
  EXPECT_EQ(board(TODAY, "", 1000).body["top"].size(), 15u);
  // An empty board.
  EXPECT_EQ(
      board("globe").body,
      json({{"histogram", json::array()}, {"top", json::array()}, {"you", nullptr}, {"total", 0}}));
}

// The board's times in buckets come with every board the service holds in
// memory; their counts add up to the total beside them, a post later too. A
// board it does not hold (a day long gone, or no memory for boards at all) has
// none rather than a read of the whole board.
TEST_P(ServiceTest, TheBoardsTimesInBucketsAddUpToItsTotal) {
  start();
  for (int i = 0; i < 240; ++i) {
    // 37 and 171 share no factor, so the first 171 posts hit each tenth from 58.0 to 75.0 once,
    // and the other 69 repeat some of them. The first post, i = 0, is the fastest at 58.0.
    const double time = 58.0 + (i * 37 % 171) / 10.0;  // 58.0 to 75.0 s, with ties
    ASSERT_EQ(post(score_post(TODAY, player_n(i), time)).status, 200);
  }
  // From 80,892.0 s for i = 240 to 83,891.7 s for i = 249, still below the 86,400 s a daily time
  // may have.
  for (int i = 240; i < 250; ++i)  // games left running
    ASSERT_EQ(post(score_post(TODAY, player_n(i), 900.0 + 333.3 * i)).status, 200);
  // Checks the form of the histogram against the total of the same reply: twelve buckets on whole
  // seconds, each starting where the one before ends, so that no time falls between two or into
  // both.
  const auto check = [&](int64_t total) {
    const Reply r = board(TODAY);
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body["total"], total);
    const json& h = r.body["histogram"];
    ASSERT_TRUE(h.is_array());
    ASSERT_EQ(h.size(), 12u);
    int64_t sum = 0;
    for (size_t i = 0; i < h.size(); ++i) {
      sum += h[i]["count"].get<int64_t>();
      const double from = h[i]["from"];
      EXPECT_EQ(from, std::floor(from)) << "whole seconds";
      if (i + 1 < h.size()) {
        EXPECT_EQ(h[i]["to"], h[i + 1]["from"]);
      }
    }
    EXPECT_EQ(sum, total);
    // A bucket holds its lower edge but not its upper one, so the fastest time, 58.0, lies in the
    // first.
    EXPECT_LE(h[0]["from"].get<double>(), 58.0);
    EXPECT_GT(h[0]["to"].get<double>(), 58.0);
    // The last bucket has no upper edge and takes the ten runs of more than 80,000 s, which would
    // stretch the other buckets beyond use.
    EXPECT_TRUE(h[11]["to"].is_null());
    EXPECT_GE(h[11]["count"].get<int64_t>(), 10) << "the slowest are in the open bucket";
  };
  check(250);
  // The board is in memory by now, so this post has to reach both the counts and the total there.
  ASSERT_EQ(post(score_post(TODAY, player_n(900), 61.2)).status, 200);
  check(251);
  // Ninety days before the service's today. Its histogram is null, unlike the empty array of a
  // board that is held in memory but has no times.
  const Reply gone = board("daily:2026-10-01");
  EXPECT_TRUE(gone.body["histogram"].is_null());
  EXPECT_EQ(gone.body["total"], 0);
  // A new service on the same database without boards in memory: the 251 rows are still counted,
  // now from the database, but the buckets are gone.
  stop();
  cache_seconds = 0;
  start();
  const Reply uncached = board(TODAY);
  EXPECT_TRUE(uncached.body["histogram"].is_null());
  EXPECT_EQ(uncached.body["total"], 251);
}

// A query with a missing or malformed value is refused. A limit that is no number counts as
// malformed, whereas a number outside 1 to 100 is brought into the range.
TEST_P(ServiceTest, RefusesBadBoardQueries) {
  start();
  for (const char* path :
       {"/api/scores?board=globe", "/api/scores?game=other&board=globe",
        "/api/scores?game=quellmark&board=daily:2026-13-01", "/api/scores?game=quellmark",
        "/api/scores?game=quellmark&board=globe&player=xyz",
        "/api/scores?game=quellmark&board=globe&limit=ten"}) {
    const Reply r = send("GET", path);
    EXPECT_EQ(r.status, 400) << path;
    EXPECT_TRUE(r.body.contains("error")) << path;
  }
  EXPECT_EQ(send("GET", "/api/nothing").status, 404);
}

TEST_P(ServiceTest, CleansNamesAndCutsTexts) {
  start();
  const std::string long_meta(100, 'm');
  // The bell goes, the spaces at the ends go, and sixteen characters are left: "Dave the Snow Re".
  json j = score_post(TODAY, player_n(1), 44.4, "  Dave\x07 the Snow Remover King  ");
  j["meta"] = long_meta;
  j["version"] = std::string(100, '9');
  EXPECT_EQ(post(j).status, 200);
  // A name with nothing left after cleaning becomes "Some Kyle" instead of making the post fail.
  EXPECT_EQ(post(score_post(TODAY, player_n(2), 45.0, "   ")).status, 200);
  // Terminal and direction controls (C1 CSI, NEL, RLO) and broken UTF-8 go
  // from the texts every player is shown, as from names.
  json c1 = score_post(TODAY, player_n(3), 46.0, "\u202eKyle\u009b");
  // Once the controls are gone just "mmm" is left.
  c1["meta"] = "\u202e\u0085mmm\u2066";
  c1["version"] = "1\u009b2J";
  EXPECT_EQ(post(c1).status, 200);
  // Characters that show nothing go from names: two names that look the same are the same.
  std::string twenty_zero_width;  // which take none of the sixteen characters' room
  for (int i = 0; i < 20; ++i) twenty_zero_width += "\u200b";
  // The third case shows that spaces are trimmed after the invisible characters are taken out, as
  // some stand between them. The last shows that the cut comes after the removal too: twenty
  // zero-width spaces and seventeen letters leave the first sixteen letters.
  const struct {
    std::string name, shown;
  } invisible[] = {
      {"\u200bK\u200cy\u200dl\u200ee\u200f", "Kyle"},
      {"\u2060Ky\u2061\u2062\u2063\u2064le\ufeff", "Kyle"},
      {"\u200b \ufeff Snow\u00ad Kyle \u200b", "Snow Kyle"},
      {"\u200b\u200b\u200b", "Some Kyle"},
      {twenty_zero_width + "Abcdefghijklmnopq", "Abcdefghijklmnop"},
  };
  for (size_t i = 0; i < std::size(invisible); ++i) {
    // The times rise from 50.0 in steps of one second, behind the 44.4, 45.0 and 46.0 posted
    // above, so case i is found at place 3 + i of the top.
    const json p = score_post(TODAY, player_n(10 + int(i)), 50.0 + double(i), invisible[i].name);
    EXPECT_EQ(post(p).status, 200);
  }
  const Reply r = board(TODAY);
  // Has to stop the test when rows are missing, because indexing a const JSON array past its end
  // is undefined.
  ASSERT_EQ(r.body["top"].size(), 3u + std::size(invisible));
  for (size_t i = 0; i < std::size(invisible); ++i)
    EXPECT_EQ(r.body["top"][3 + i]["name"], invisible[i].shown) << invisible[i].name;
  EXPECT_EQ(r.body["top"][2]["name"], "Kyle");
  EXPECT_EQ(r.body["top"][2]["meta"], "mmm");
  EXPECT_EQ(r.body["top"][0]["name"], "Dave the Snow Re");
  EXPECT_EQ(r.body["top"][0]["meta"], long_meta.substr(0, 32));
  EXPECT_EQ(r.body["top"][1]["name"], "Some Kyle");
}

// Tomorrow's board is open since players east of UTC are already in that day. The globe board has
// a lower bound of its own: 5 s is refused where two hours is taken.
TEST_P(ServiceTest, TakesTomorrowsBoardAndGlobeTimes) {
  start();
  EXPECT_EQ(post(score_post("daily:2026-12-31", player_n(1), 61.0)).status, 200);
  EXPECT_EQ(post(score_post("globe", player_n(1), 2 * 3600.0)).status, 200);
  EXPECT_EQ(post(score_post("globe", player_n(2), 5.0)).status, 400);
  // With the clock a day on, 2027-01-01 is tomorrow, and the board that answered 422 while it was
  // two days ahead takes the post.
  now_us += DAY_US;
  EXPECT_EQ(post(score_post("daily:2027-01-01", player_n(1), 61.0)).status, 200);
}

// Follows three limits at once with the clock standing still, so nothing refills between requests.
// Retry-After is the time until one more request is allowed: 60 / 2 = 30 s for the player's posts
// and 60 / 20 = 3 s for the address.
TEST_P(ServiceTest, LimitsPostsPerPlayerAndRequestsPerAddress) {
  config.player_posts_per_minute = 2;
  config.address_per_minute = 20;  // a burst of 10
  config.feedback_per_minute = 1;  // a burst of 2
  start();
  EXPECT_EQ(post(score_post(TODAY, player_n(1), 60.0)).status, 200);
  EXPECT_EQ(post(score_post(TODAY, player_n(1), 59.0)).status, 200);
  // A faster time, so the refusal comes from the limit and not from the score. It counts against
  // the address all the same: four posts and three feedback messages, two of them refused, make
  // the seven counted below.
  const Reply third = post(score_post(TODAY, player_n(1), 58.0));
  EXPECT_EQ(third.status, 429);
  ASSERT_TRUE(third.headers.count("Retry-After"));
  EXPECT_EQ(third.headers.find("Retry-After")->second, "30");
  // Another player is not held back by the first.
  EXPECT_EQ(post(score_post(TODAY, player_n(2), 58.0)).status, 200);
  const json fb = {{"game", "quellmark"}, {"text", "more snow"}};
  EXPECT_EQ(send("POST", "/feedback", fb.dump()).status, 200);
  EXPECT_EQ(send("POST", "/feedback", fb.dump()).status, 200);
  EXPECT_EQ(send("POST", "/feedback", fb.dump()).status, 429);
  // Seven requests so far: three more fill the address's burst.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(board(TODAY).status, 200);
  const Reply over = board(TODAY);
  EXPECT_EQ(over.status, 429);
  EXPECT_EQ(over.headers.find("Retry-After")->second, "3");
  // Time gives them back.
  now_us += 60LL * 1000000;
  EXPECT_EQ(board(TODAY).status, 200);
  EXPECT_EQ(post(score_post(TODAY, player_n(1), 58.0)).status, 200);
  EXPECT_EQ(board(TODAY, player_n(1)).body["you"]["score"], 58.0);
}

// Behind a proxy: an IPv6 /64 (and an IPv4 address however it is written)
// is one address for the limits, and feedback has a limit over everyone.
TEST_P(ServiceTest, LimitsFeedbackOverallAndTakesAnIPv6BlockAsOneAddress) {
  // Makes the service take the sender from X-Forwarded-For; without it each request here would
  // come from the loopback address.
  config.trust_proxy = true;
  config.feedback_per_minute = 1;         // a burst of 2
  config.feedback_total_per_minute = 12;  // a burst of 6
  start();
  const json fb = {{"game", "quellmark"}, {"text", "more snow"}};
  // The first two groups end at the limit of their address, two messages each. The last address
  // has sent nothing before and is stopped by the limit over everyone, whose six were used up by 2
  // + 2 + 1 + 1 messages taken. The two refused earlier must not count towards it, or
  // 2001:db8:1:3::1 would already be turned away.
  const struct {
    const char* from;
    int status;
  } posts[] = {
      {"2001:db8:1:2::1", 200}, {"2001:db8:1:2:ffff::9", 200}, {"2001:db8:1:2::3", 429},
      {"192.0.2.1", 200},       {"::ffff:192.0.2.1", 200},     {"192.0.2.1", 429},
      {"2001:db8:1:3::1", 200}, {"198.51.100.1", 200},         {"198.51.100.2", 429},
  };
  for (const auto& p : posts) {
    EXPECT_EQ(send("POST", "/feedback", fb.dump(), {{"X-Forwarded-For", p.from}}).status, p.status)
        << p.from;
  }
}

TEST_P(ServiceTest, AnswersTheVersionFromItsFlagsOrTheDatabase) {
  start();
  // Nothing published: an answer that offers nothing, not an error.
  const Reply none = send("GET", "/api/version?game=quellmark");
  EXPECT_EQ(none.status, 200);
  EXPECT_EQ(none.body, json({{"version", nullptr}}));
  stop();
  // A published version is set in the config, and the start that follows has to store it in the
  // database besides answering with it.
  config.latest_version = "0.10.1";
  config.download_url = "https://scores.quellmark.example/quellmark-0.10.1.apk";
  config.latest_title = "Snow day";
  start();
  const json want = {{"version", "0.10.1"},
                     {"url", "https://scores.quellmark.example/quellmark-0.10.1.apk"},
                     {"title", "Snow day"}};
  EXPECT_EQ(send("GET", "/api/version?game=quellmark").body, want);
  EXPECT_EQ(send("GET", "/api/version?game=other").status, 400);
  // Another instance on the same database, started without the flags.
  stop();
  // With the fields empty the next service has nothing of its own to offer. It must answer with
  // what the database holds and must not overwrite that with nothing.
  config.latest_version = config.download_url = config.latest_title = "";
  start();
  EXPECT_EQ(send("GET", "/api/version?game=quellmark").body, want);
}

TEST_P(ServiceTest, StoresFeedbackWithItsTimeAndSender) {
  start();
  // The text carries what cleaning has to deal with: spaces at the ends, a line break that stays,
  // a control character that turns into a space, and a direction mark that vanishes.
  const json fb = {{"game", "quellmark"},
                   {"version", "0.9.7"},
                   {"info", "\u202eGlobe 2 | The North Pole | Flamethrower"},
                   {"text", "  The dragon ate my Kyles.\nAll of them.\u009b2J\u202e  "}};
  EXPECT_EQ(send("POST", "/feedback", fb.dump()).body, json({{"ok", true}}));
  // The second message comes a second later, so newest first puts it at index 0 and the first
  // message at index 1.
  now_us += 1000000;
  EXPECT_EQ(
      send("POST", "/feedback", json({{"game", "quellmark"}, {"text", "second"}}).dump()).status,
      200);
  // Refused are a text of nothing but white space, a missing game, a text that is a number and an
  // info that is an object. The row count below shows that none of them was kept.
  for (const json& bad : {json({{"game", "quellmark"}, {"text", " \n "}}), json({{"text", "hi"}}),
                          json({{"game", "quellmark"}, {"text", 5}}),
                          json({{"game", "quellmark"}, {"text", "x"}, {"info", json::object()}})}) {
    EXPECT_EQ(send("POST", "/feedback", bad.dump()).status, 400) << bad.dump();
  }
  const auto rows = store_->feedback(10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 2u);
  EXPECT_EQ((*rows)[0].text, "second");
  const server::FeedbackRow& first = (*rows)[1];
  // The time is the service's clock at the post, not one the sender gives.
  EXPECT_EQ(first.posted_us, NOON_US);
  EXPECT_EQ(first.version, "0.9.7");
  EXPECT_EQ(first.info, "Globe 2 | The North Pole | Flamethrower");
  EXPECT_EQ(first.text, "The dragon ate my Kyles.\nAll of them. 2J");
}

// A message is kept up to its first 4,000 characters (code points, not bytes),
// however long the body that brought it.
TEST_P(ServiceTest, KeepsTheFirstFourThousandCharactersOfAMessage) {
  start();
  std::string four_thousand;
  // Letters of one and two bytes in turn: 4,000 characters in 6,000 bytes. A limit counted in
  // bytes would cut this text short.
  for (int i = 0; i < 4000; ++i) four_thousand += i % 2 ? "\u00fc" : "k";
  // The repeated word is five characters but six bytes, so its first 4,000 characters are 4000 / 5
  // * 6 = 4800 bytes. That piece ends in a space, which stays, as the ends are trimmed before the
  // cut. The 200 bytes left free are for the rest of the JSON.
  std::string longest;  // as long as a body may be
  while (longest.size() < server::BODY_MAX_BYTES - 200) longest += "\u00fcber ";
  const struct {
    std::string text, kept;
  } cases[] = {
      {four_thousand, four_thousand},
      {four_thousand + "TAIL", four_thousand},
      {longest, longest.substr(0, 4000 / 5 * 6)},
  };
  int64_t at = NOON_US;
  for (const auto& c : cases) {
    // One microsecond per message is enough to give the rows a definite order.
    now_us = ++at;
    const json fb = {{"game", "quellmark"}, {"text", c.text}};
    EXPECT_EQ(send("POST", "/feedback", fb.dump()).status, 200) << c.text.size();
  }
  const auto rows = store_->feedback(10);
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // Newest first.
    EXPECT_EQ((*rows)[std::size(cases) - 1 - i].text, cases[i].kept) << cases[i].text.size();
  }
}

TEST_P(ServiceTest, KeepsTheNewestTenThousandFeedbackRows) {
  // One statement for both databases; on PostgreSQL 10,000 posts take 15 s.
  if (GetParam() == "postgres") GTEST_SKIP() << "the statement is SQLite's too";
  start();
  // Written straight to the store, as ten thousand HTTP requests would add time and nothing to the
  // test.
  server::FeedbackRow row{0, "quellmark", "dev", "", "snow"};
  for (int i = 0; i < 10003; ++i) {
    row.posted_us = NOON_US + i;
    ASSERT_TRUE(store_->add_feedback(row));
  }
  // Asks for more than the cap, so that the 10,000 rows show what the table holds and not what the
  // query asked for.
  const auto rows = store_->feedback(20000);
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 10000u);
  // Of 10,003 rows, numbered from 0, the three oldest are gone, so the last one listed is number
  // 3.
  EXPECT_EQ(rows->back().posted_us, NOON_US + 3);
}

// A replay check that refuses the record "forged" and vouches for any other.
class PickyVerifier : public server::ReplayVerifier {
 public:
  // Gives the three kinds of verdict: a refusal with its status and reason, a verified post, and
  // the default verdict for a post without a replay, which lets it in unverified.
  server::ReplayVerdict check(const server::ScorePost& post, const std::string&) override {
    server::ReplayVerdict v;
    if (!post.replay) return v;
    if (*post.replay == "forged") {
      v.status = 422;
      v.reason = "the replay does not clear";
      return v;
    }
    v.verified = true;
    return v;
  }
};

TEST_P(ServiceTest, HandsTheReplayToAnInstalledCheck) {
  // The verifier has to be in the config before start(), like the other settings.
  config.verifier = std::make_shared<PickyVerifier>();
  start();
  json forged = score_post(TODAY, player_n(1), 10.0);
  forged["replay"] = "forged";
  const Reply r = post(forged);
  EXPECT_EQ(r.status, 422);
  // The verdict's reason reaches the sender word for word as the error, with the verdict's status.
  EXPECT_EQ(r.body, json({{"error", "the replay does not clear"}}));
  json real = score_post(TODAY, player_n(1), 60.0);
  real["replay"] = "AAAA";
  EXPECT_EQ(post(real).status, 200);
  // Whether a post needs a replay is left to the verifier; this one lets a post without any pass.
  EXPECT_EQ(post(score_post(TODAY, player_n(2), 70.0)).status, 200);
  EXPECT_EQ(board(TODAY).body["total"], 2);
}

TEST_P(ServiceTest, SendsCorsHeadersOnlyToTheConfiguredOrigin) {
  config.cors_origin = "https://play.quellmark.example";
  start();
  const std::string path = "/api/scores?game=quellmark&board=globe";
  const Reply mine = send("GET", path, "", {{"Origin", "https://play.quellmark.example"}});
  ASSERT_TRUE(mine.headers.count("Access-Control-Allow-Origin"));
  EXPECT_EQ(mine.headers.find("Access-Control-Allow-Origin")->second,
            "https://play.quellmark.example");
  // A foreign origin gets its answer with 200 but without the header, and it is the browser that
  // then keeps the answer from the page.
  const Reply other = send("GET", path, "", {{"Origin", "https://evil.example"}});
  EXPECT_EQ(other.status, 200);
  EXPECT_FALSE(other.headers.count("Access-Control-Allow-Origin"));
  const Reply pre = send(
      "OPTIONS", "/api/scores", "",
      {{"Origin", "https://play.quellmark.example"}, {"Access-Control-Request-Method", "POST"}});
  EXPECT_EQ(pre.status, 204);
  EXPECT_EQ(pre.headers.find("Access-Control-Allow-Headers")->second, "Content-Type");
  EXPECT_FALSE(send("OPTIONS", "/api/scores", "", {{"Origin", "https://evil.example"}})
                   .headers.count("Access-Control-Allow-Methods"));
}

// The folder served lies one level below the temporary one, so that there is a real file just
// outside it. Only plain files inside are handed out; hidden files and links that lead outside are
// answered like missing ones.
TEST_P(ServiceTest, ServesOnlyTheWebFoldersOwnFiles) {
  char dir[] = "/tmp/qlweb.XXXXXX";
  ASSERT_TRUE(mkdtemp(dir));
  const std::filesystem::path root(dir);
  std::filesystem::create_directory(root / "web");
  const auto write = [](const std::filesystem::path& p) {
    // Opening for writing creates the file; an empty one is enough, as just the status is
    // compared.
    std::fclose(std::fopen(p.c_str(), "w"));
  };
  write(root / "web/index.html");
  write(root / "web/.hidden");
  write(root / "outside.txt");
  std::filesystem::create_directory_symlink("/etc", root / "web/etcdir");
  // The target is read from the link's own folder, so it leads to the outside.txt created above.
  // The file exists, and the 404 can only come from the service declining to follow the link.
  std::filesystem::create_symlink("../outside.txt", root / "web/link.txt");
  config.web_dir = (root / "web").string();
  start();
  for (const auto& [path, status] :
       std::vector<std::pair<std::string, int>>{{"/", 200},
                                                {"/index.html", 200},
                                                {"/.hidden", 404},
                                                {"/etcdir/passwd", 404},
                                                {"/link.txt", 404},
                                                {"/missing.js", 404}}) {
    httplib::Client cli("127.0.0.1", port());
    const auto r = cli.Get(path);
    ASSERT_TRUE(r) << path;
    EXPECT_EQ(r->status, status) << path;
  }
  std::error_code ec;
  // TearDown() knows only dir_, so this folder is removed here.
  std::filesystem::remove_all(root, ec);
}

// A board of a made-up date is read where it lies, each time: reading
// such boards cannot push the busy ones out of memory.
TEST_P(ServiceTest, KeepsOnlyRecentBoardsInMemory) {
  start();
  // Today by the service's own clock, which the boards in memory go by.
  const std::string today = "daily:" + server::utc_date(now_us), old = "daily:1900-01-01";
  // Reads both boards once while they are empty, so that today's order is in memory before the
  // rows are added behind the service's back.
  EXPECT_EQ(board(today).body["total"], 0);
  EXPECT_EQ(board(old).body["total"], 0);
  std::string error;
  // A store without a cache on the same database. What it writes does not pass through the
  // service, whose boards in memory therefore do not learn of it.
  auto other = server::open_store(db_, 1, error);
  ASSERT_TRUE(other) << error;
  for (const std::string& b : {today, old}) {
    server::ScoreRow row{"quellmark", b, player_n(1), "Kyle", 600, "", "dev", NOON_US, false};
    ASSERT_TRUE(other->submit(row));
  }
  EXPECT_EQ(board(today).body["total"], 0);  // the order in memory, for a minute
  EXPECT_EQ(board(old).body["total"], 1);
}

// Posts of one player that arrive at once leave one row on a cached board,
// the fastest, and the board counts it once.
TEST_P(ServiceTest, CountsOnePlayersConcurrentPostsOnce) {
  start();
  constexpr int POSTS = 6;
  // The board must be in memory before the posts arrive, since the test is about updating its
  // order there from several threads.
  ASSERT_EQ(board("globe").body["total"], 0);  // now in memory
  for (int round = 0; round < 8; ++round) {
    const std::string player = player_n(100 + round);
    // Holds each thread until all six have their body and client ready, so that the posts arrive
    // as close together as possible.
    std::latch go(POSTS);
    std::vector<std::thread> posters;
    std::atomic<int> ok{0};
    // The times are 600.0 to 605.0; whichever post arrives last, 600.0 has to remain.
    for (int i = 0; i < POSTS; ++i) {
      posters.emplace_back([&, i] {
        const std::string body = score_post("globe", player, 600.0 + i).dump();
        httplib::Client cli("127.0.0.1", port());
        go.arrive_and_wait();
        const auto r = cli.Post("/api/scores", body, "application/json");
        if (r && r->status == 200) ++ok;
      });
    }
    for (auto& t : posters) t.join();
    ASSERT_EQ(ok, POSTS);
    const Reply r = board("globe", player);
    // Each round brings one new player, so the total grows by one and not by six.
    EXPECT_EQ(r.body["total"], round + 1);
    EXPECT_EQ(r.body["you"]["score"], 600.0);
  }
}

// Two instances on one database, as behind a load balancer: each sees the
// other's posts once its board order in memory has aged out, and its own at once.
TEST_P(ServiceTest, InstancesOnOneDatabaseSeeEachOthersPosts) {
  // Short, so that the test need not wait out the usual minute.
  cache_seconds = 0.2;
  start();
  std::string error;
  auto other_store = server::with_board_cache(server::open_store(db_, 2, error), 0.2);
  ASSERT_TRUE(other_store) << error;
  server::Service other(*other_store, config);
  const int other_port = other.bind("127.0.0.1", 0, error);
  ASSERT_GT(other_port, 0) << error;
  std::thread serving([&] { other.run(); });
  httplib::Client cli("127.0.0.1", other_port);
  // The total as the second instance reports it, or -1 when no usable answer came.
  const auto total_there = [&] {
    auto r = cli.Get("/api/scores?game=quellmark&board=" + TODAY);
    return r ? json::parse(r->body, nullptr, false).value("total", -1) : -1;
  };
  // Puts the empty board into the second instance's memory, so that it has an outdated order to
  // let go of.
  EXPECT_EQ(total_there(), 0);
  EXPECT_EQ(post(score_post(TODAY, player_n(1), 60.0)).status, 200);
  EXPECT_EQ(board(TODAY).body["total"], 1);
  int seen = 0;
  // Asks for up to 100 times 20 ms, about two seconds, ten times the age at which the order in
  // memory runs out.
  for (int i = 0; i < 100 && (seen = total_there()) != 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(seen, 1);
  const auto posted =
      cli.Post("/api/scores", score_post(TODAY, player_n(2), 50.0).dump(), "application/json");
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->status, 200);
  // Needs no waiting: the post went through this instance, and the other row was already seen.
  EXPECT_EQ(total_there(), 2);
  for (int i = 0; i < 100 && board(TODAY).body["total"] != 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // The 50.0 posted through the other instance pushes the 60.0 to second place.
  EXPECT_EQ(board(TODAY, player_n(1)).body["you"]["rank"], 2);
  // The service must have stopped and its thread ended before both go out of scope.
  other.stop();
  serving.join();
}

// The database goes away under a running service and comes back: requests in
// between fail with 503, then the service reconnects by itself.
TEST_P(ServiceTest, ReconnectsWhenTheDatabaseComesBack) {
  if (GetParam() != "postgres") GTEST_SKIP() << "a database file does not restart";
  start();
  EXPECT_EQ(post(score_post(TODAY, player_n(1), 60.0)).status, 200);
  EXPECT_EQ(board(TODAY, player_n(1)).status, 200);
  std::string error;
  // The restart cuts the connections the running service holds, so it has to notice this by itself
  // and open new ones.
  ASSERT_TRUE(testpg::restart(error)) << error;
  int status = 0;
  for (int i = 0; i < 10 && status != 200; ++i) {
    status = board(TODAY, player_n(1)).status;
    // While it reconnects, a request may fail with 503 and nothing else; a status of 0, a lost
    // reply, fails too.
    EXPECT_TRUE(status == 200 || status == 503) << status;
  }
  EXPECT_EQ(status, 200);
  // Sending the same post again does no harm, as a player has one row per board.
  for (int i = 0; i < 10 && (status = post(score_post(TODAY, player_n(2), 50.0)).status) != 200;
       ++i) {
    EXPECT_EQ(status, 503);
  }
  EXPECT_EQ(status, 200);
  // The row from before the restart is still there, now second behind the 50.0 posted after it.
  EXPECT_EQ(board(TODAY, player_n(1)).body["you"], json({{"rank", 2}, {"score", 60.0}}));
}

// Runs each test once per database. The parameter doubles as the last part of the test's name, as
// in Backends/ServiceTest.RefusesBadBoardQueries/sqlite, so a new value may hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Backends, ServiceTest, ::testing::Values("sqlite", "postgres"),
                         [](const auto& info) { return info.param; });

}  // namespace
