// Score posts that don't get through the first time: a busy service's 503 or
// 429 and a post with no reply are sent again after the wait they were given,
// with a growing back-off; a daily time kept in daily.dat reaches the board
// from the next start; refusals are final and told; a damaged "pending" field
// costs nothing else; and nothing a retry does cancels another request.
#include <gtest/gtest.h>

#include "platform/record/record.h"
#include "tests/support/test_platform.h"

using nlohmann::json;
using testsupport::TestGame;

namespace {

// The fake clock's date, and so a board that still takes posts.
const std::string TODAY = "daily:2025-12-29";
const char* const KEPT_TOAST =
    "Couldn't send your time to the leaderboard yet. It's kept, and goes up as soon as the "
    "leaderboard answers.";

std::vector<const testsupport::RecordingHttp::Sent*> posts(TestGame& t) {
  std::vector<const testsupport::RecordingHttp::Sent*> out;
  for (const auto& s : t.tp.http.sent)
    if (s.req.method == "POST" && s.req.url.find("/api/scores") != std::string::npos)
      out.push_back(&s);
  return out;
}

json body_of(const testsupport::RecordingHttp::Sent& s) {
  return platform::parse_json_bounded(s.req.body, 4).value_or(json());
}

json read_daily(TestGame& t) {
  auto text = t.tp.files->read("daily.dat", 1 << 20);
  if (!text) return json();
  return platform::parse_json_bounded(*text, 16).value_or(json());
}

// Frames of 1/60 s until a new score post goes out (or `most` frames): the
// seconds that took, or -1.
double seconds_to_next_post(TestGame& t, int most = 60 * 400) {
  const size_t before = posts(t).size();
  for (int f = 1; f <= most; ++f) {
    t.frames(1);
    if (posts(t).size() > before) return f / 60.0;
  }
  return -1.0;
}

std::unique_ptr<Game> restart(TestGame& t, std::vector<std::string> args = {"--fresh"}) {
  auto g = std::make_unique<Game>(t.plat);
  g->startup(args);
  return g;
}

}  // namespace

TEST(ScorePost, BusyOrSilentServiceIsTriedAgainAfterItsWait) {
  struct Case {
    int status;
    std::string retry_after;  // "" : no header
    double wait;              // seconds until the post goes again
  } cases[] = {
      {503, "12", 12.0},   // the service's wait, above the first back-off
      {429, "2", 5.0},     // the first back-off, above the service's wait
      {0, "", 5.0},        // no reply at all
      {502, "", 5.0},      // a proxy's trouble is not the service's answer
      {503, "soon", 5.0},  // a wait that is not whole seconds is not followed
      {503, "999999", Game::RETRY_AFTER_MOST},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.status) + " " + c.retry_after);
    TestGame t;
    Game& g = *t.game;
    g._post_score(TODAY, 52.04, "Spoon Army", "record bytes");
    ASSERT_EQ(posts(t).size(), 1u);
    const json sent = body_of(*posts(t)[0]);
    g.toast_queue.clear();
    std::vector<std::pair<std::string, std::string>> headers;
    if (!c.retry_after.empty()) headers = {{"retry-after", c.retry_after}};
    t.tp.http.reply(posts(t)[0]->id, c.status, "{\"error\":\"busy\"}", headers);
    // Kept at once for the next start, and the player told once.
    ASSERT_EQ(read_daily(t)["pending"].size(), 1u);
    EXPECT_EQ(read_daily(t)["pending"][0]["board"], TODAY);
    EXPECT_EQ(g.toast_queue, std::vector<std::string>{KEPT_TOAST});
    EXPECT_TRUE(g.awaits_score_post());

    if (c.wait > 100.0) {
      EXPECT_DOUBLE_EQ(g.lb_retry_t, c.wait);
      continue;
    }
    const double waited = seconds_to_next_post(t);
    EXPECT_NEAR(waited, c.wait, 0.02);
    EXPECT_EQ(body_of(*posts(t).back()), sent);

    // Busy again, with no wait given: the back-off has doubled.
    g.toast_queue.clear();
    t.tp.http.reply(posts(t).back()->id, 503, "");
    EXPECT_TRUE(g.toast_queue.empty());
    EXPECT_NEAR(seconds_to_next_post(t), 10.0, 0.02);

    // Taken: nothing waits, the file forgets it, and the back-off starts over.
    t.tp.http.reply(posts(t).back()->id, 200, "{\"ok\":true}");
    EXPECT_FALSE(g.awaits_score_post());
    EXPECT_TRUE(g.lb_queue.empty());
    EXPECT_FALSE(read_daily(t).contains("pending"));
    EXPECT_EQ(seconds_to_next_post(t, 60 * 12), -1.0);
    g._post_score(TODAY, 50.0, "Spoon Army");
    t.tp.http.reply(posts(t).back()->id, 0, "");
    EXPECT_NEAR(seconds_to_next_post(t), 5.0, 0.02);
  }
}

TEST(ScorePost, RefusalsAreFinalAndToldWithTheirReason) {
  struct Case {
    int status;
    std::string body;
    std::string toast;
  } cases[] = {
      {422, "{\"error\":\"the run's record does not clear in the posted time\"}",
       "The leaderboard didn't take your time: the run's record does not clear in the posted "
       "time."},
      {422, "{\"error\":\"that day's board is closed\"}",
       "The leaderboard didn't take your time: that day's board is closed."},
      {409, "{\"error\":\"this run was already posted by another player\"}",
       "The leaderboard didn't take your time: this run was already posted by another player."},
      {400, "not json", "The leaderboard didn't take your time: error 400."},
      {422, "{\"error\":\"\\u001b[2J  \"}", "The leaderboard didn't take your time: [2J."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body);
    TestGame t;
    Game& g = *t.game;
    // First busy, so the time is kept in the file; then refused for good.
    g._post_score(TODAY, 61.2, "Spoon Army", "record");
    t.tp.http.reply(posts(t).back()->id, 503, "", {{"Retry-After", "1"}});
    ASSERT_TRUE(read_daily(t).contains("pending"));
    ASSERT_GT(seconds_to_next_post(t), 0.0);
    g.toast_queue.clear();
    t.tp.http.reply(posts(t).back()->id, c.status, c.body);
    EXPECT_EQ(g.toast_queue, std::vector<std::string>{c.toast});
    EXPECT_FALSE(g.awaits_score_post());
    EXPECT_TRUE(g.lb_queue.empty());
    EXPECT_FALSE(read_daily(t).contains("pending"));
    EXPECT_EQ(seconds_to_next_post(t, 60 * 7), -1.0);
  }
}

TEST(ScorePost, ADailyClearedWithoutTheServiceIsPostedAtTheNextStart) {
  TestGame t({"--fresh", "--daily-date=2025-12-29"});
  Game& g = *t.game;
  g.daily_info_name = "Vessik";
  g.run.job.job_time = 52.0;
  g._finish_daily();
  ASSERT_EQ(posts(t).size(), 1u);
  const json first = body_of(*posts(t)[0]);
  ASSERT_TRUE(first.contains("replay"));
  t.tp.http.reply(posts(t)[0]->id, 0, "");
  const json kept = read_daily(t)["pending"];
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0]["board"], TODAY);
  EXPECT_EQ(kept[0]["score"], 52.0);
  EXPECT_EQ(kept[0]["replay"], first["replay"]);
  EXPECT_EQ(read_daily(t)["best"][TODAY.substr(6)], 52.0);

  // The game closes; the next start sends it before its first frame, as it was.
  g.lb_alive.reset();
  auto again = restart(t);
  ASSERT_EQ(posts(t).size(), 2u);
  EXPECT_EQ(body_of(*posts(t)[1]), first);
  t.tp.http.reply(posts(t)[1]->id, 200, "{\"ok\":true}");
  EXPECT_FALSE(read_daily(t).contains("pending"));
  EXPECT_EQ(read_daily(t)["player"], first["player"]);
  auto third = restart(t);
  EXPECT_EQ(posts(t).size(), 2u);  // nothing is sent twice

  // Closed while a post is on its way: it is kept, and goes again at the next start.
  third->_post_score(TODAY, 49.0, "Spoon Army", "record");
  EXPECT_FALSE(read_daily(t).contains("pending"));
  third->lifecycle(Lifecycle::QuitRequest);
  ASSERT_EQ(read_daily(t)["pending"].size(), 1u);
  third->lb_alive.reset();
  auto fourth = restart(t);
  EXPECT_EQ(body_of(*posts(t).back())["score"], 49.0);
  t.tp.http.reply(posts(t).back()->id, 200, "{\"ok\":true}");
  EXPECT_FALSE(read_daily(t).contains("pending"));

  // A kept time whose board has closed (12:00 UTC the day after) is dropped unsent.
  ASSERT_TRUE(t.tp.files->write_atomic(
      "daily.dat", json{{"player", first["player"]},
                        {"pending", json::array({{{"board", TODAY},
                                                  {"score", 52.0},
                                                  {"meta", "x"},
                                                  {"version", "dev"},
                                                  {"replay", first["replay"]}}})}}
                       .dump()));
  t.tp.clock.now = 1767096000;  // 2025-12-30 12:00:00 UTC
  const size_t before = posts(t).size();
  auto late = restart(t);
  EXPECT_EQ(posts(t).size(), before);
  EXPECT_TRUE(late->lb_queue.empty());
}

TEST(ScorePost, ADamagedPendingFieldCostsNothingElse) {
  const std::string good =
      "{\"board\":\"daily:2025-12-29\",\"score\":52.0,\"meta\":\"x\",\"version\":\"dev\","
      "\"replay\":\"" +
      platform::base64_encode("record") + "\"}";
  json many = json::array();
  for (int d = 1; d <= 60; ++d) {
    char board[32];
    std::snprintf(board, sizeof board, "daily:2025-12-%02d", d % 28 + 1);
    many.push_back({{"board", board}, {"score", d}, {"meta", "m"}, {"version", "dev"}});
  }
  many.push_back(json::parse(good));
  struct Case {
    std::string pending;
    size_t sent;  // posts at start-up
  } cases[] = {
      {"5", 0},
      {"\"soon\"", 0},
      {"{\"board\":\"daily:2025-12-29\"}", 0},
      {"[1, \"x\", null, [], {}]", 0},
      {"[{\"board\":7,\"score\":1}]", 0},
      {"[{\"board\":\"daily:2025-13-45\",\"score\":5,\"meta\":\"x\",\"version\":\"dev\"}]", 0},
      {"[{\"board\":\"daily:2025-12-29\",\"score\":\"fast\",\"meta\":\"x\",\"version\":\"dev\"}]",
       0},
      {"[{\"board\":\"daily:2025-12-29\",\"score\":1e300,\"meta\":\"x\",\"version\":\"dev\"}]", 0},
      {"[{\"board\":\"daily:2025-12-29\",\"score\":5,\"meta\":\"x\",\"version\":\"dev\","
       "\"replay\":\"!!not base64!!\"}]",
       0},
      {"[{\"board\":\"globe\",\"score\":5000,\"meta\":\"x\",\"version\":\"dev\"}]", 0},
      {"[7, " + good + ", {\"board\":null}]", 1},
      {many.dump(), 1},  // a few looked at at most; the open board among them is sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pending.substr(0, 80));
    TestGame t;
    const std::string text =
        "{\"player\":\"00112233aabbccdd\",\"name\":\"Vessik\",\"best\":{"
        "\"2025-12-28\":40.5},\"pending\":" +
        c.pending + "}";
    ASSERT_TRUE(t.tp.files->write_atomic("daily.dat", text));
    const size_t before = posts(t).size();
    auto g = restart(t);
    EXPECT_EQ(g->daily_info_player, "00112233aabbccdd");
    EXPECT_EQ(g->daily_info_name, "Vessik");
    EXPECT_EQ(g->daily_info_best, (std::map<std::string, double>{{"2025-12-28", 40.5}}));
    EXPECT_LE(g->lb_queue.size(), Game::MAX_KEPT_POSTS);
    ASSERT_EQ(posts(t).size() - before, c.sent);
    EXPECT_FALSE(t.tp.files->exists("daily.dat.damaged-" + std::to_string(t.tp.clock.now)));
    if (c.sent) {
      EXPECT_EQ(body_of(*posts(t).back())["board"], TODAY);
    }
  }
}

TEST(ScorePost, KeptPostsStayReadableByEarlierBuilds) {
  // Earlier builds read daily.dat up to 256 KB and keep keys they don't know:
  // three kept runs with records of the largest size still fit.
  TestGame t;
  Game& g = *t.game;
  platform::Rng r;
  r.seed(7);
  for (const char* day : {"2025-12-28", "2025-12-29", "2025-12-30"}) {
    std::string record(96 * 1024, '\0');
    for (char& ch : record) ch = char(r.next_u32());
    g._post_score(std::string("daily:") + day, 60.0, "Spoon Army", record);
    t.tp.http.reply(posts(t).back()->id, 0, "");
  }
  const auto text = t.tp.files->read("daily.dat", 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_LT(text->size(), 256u * 1024u);
  const json back = platform::parse_json_bounded(*text, 16).value_or(json());
  ASSERT_TRUE(back.is_object());
  EXPECT_GE(back["pending"].size(), 1u);
  EXPECT_EQ(back["player"], g.daily_info_player);
}

TEST(ScorePost, RetriesCancelNothingAndLoseNoTime) {
  TestGame t;
  Game& g = *t.game;
  g._post_score(TODAY, 70.0, "Spoon Army");
  t.tp.http.reply(posts(t).back()->id, 0, "");
  ASSERT_TRUE(g.awaits_score_post());

  // The network is back: the kept post goes at once, and not twice.
  const size_t sent = posts(t).size();
  g.network_back();
  ASSERT_EQ(posts(t).size(), sent + 1);
  g.network_back();
  EXPECT_EQ(posts(t).size(), sent + 1);
  EXPECT_FALSE(posts(t).back()->cancelled);
  t.tp.http.reply(posts(t).back()->id, 503, "", {{"Retry-After", "5"}});

  // A retry leaves the panel's fetch alone.
  g._open_leaderboard(Board::Daily);
  const int fetch = t.tp.http.open_request("GET");
  ASSERT_NE(fetch, 0);
  ASSERT_GT(seconds_to_next_post(t), 0.0);
  EXPECT_EQ(t.tp.http.open_request("GET"), fetch);

  // A fresh post for another board goes at once; the kept one follows it.
  const int kept_try = posts(t).back()->id;
  g._post_score("globe", 3000.0, "Globe 1");
  EXPECT_EQ(body_of(*posts(t).back())["board"], "globe");
  t.tp.http.reply(posts(t).back()->id, 200, "{\"ok\":true}");
  ASSERT_EQ(body_of(*posts(t).back())["board"], TODAY);
  EXPECT_NE(posts(t).back()->id, kept_try);
  t.tp.http.reply(posts(t).back()->id, 200, "{\"ok\":true}");
  EXPECT_TRUE(g.lb_queue.empty());

  // A fresh time for a board with a better one waiting sends the better one.
  g._post_score(TODAY, 65.0, "Spoon Army");
  t.tp.http.reply(posts(t).back()->id, 0, "");
  g._post_score(TODAY, 80.0, "Spoon Army");
  EXPECT_EQ(body_of(*posts(t).back())["score"], 65.0);
  ASSERT_EQ(g.lb_queue.size(), 1u);
}

TEST(ScorePost, SelfTestTriesABusyServiceAgainAndEndsOnSilence) {
  // The self-test's post: busy, then taken.
  {
    TestGame t({"--selftest", "--daily-date=2025-12-29", "--api=http://127.0.0.1:9"});
    for (int i = 0; i < 200 && posts(t).empty(); ++i) t.frames(600);
    ASSERT_EQ(posts(t).size(), 1u);
    t.tp.http.reply(posts(t)[0]->id, 503, "{\"error\":\"busy\"}", {{"Retry-After", "8"}});
    EXPECT_EQ(t.tp.console.lines.back(), "RETRY 503 in 8s {\"error\":\"busy\"}");
    EXPECT_FALSE(t.tp.console.exit_requested);
    EXPECT_NEAR(seconds_to_next_post(t), 8.0, 0.02);
    t.tp.http.reply(posts(t).back()->id, 200, "{\"ok\":true}");
    EXPECT_EQ(t.tp.console.lines.back(), "POSTED 200 {\"ok\":true}");
    EXPECT_EQ(t.tp.console.exit_status, 0);
  }
  // A service that never answers: headless frames count the post's 10 s on
  // the game's clock, and the self-test says there was no reply.
  {
    TestGame t({"--selftest", "--daily-date=2025-12-29", "--api=http://127.0.0.1:9"});
    t.game->frames_shown = false;
    for (int i = 0; i < 60 * 600 && posts(t).empty(); ++i) t.frames(1);
    ASSERT_EQ(posts(t).size(), 1u);
    t.frames(595);
    EXPECT_FALSE(t.tp.console.exit_requested);
    t.frames(10);
    EXPECT_TRUE(posts(t)[0]->cancelled);
    EXPECT_EQ(t.tp.console.lines.back(), "POSTED 0 no reply (no reply in 10 s)");
    EXPECT_EQ(t.tp.console.exit_status, 1);
  }
}
