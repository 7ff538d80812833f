// The leaderboard client: what a score post sends (names escaped as JSON),
// the board's address, replies good, broken and hostile turned into rows,
// the name field, the panel's tabs and buttons, and silence without --api=.
#include <gtest/gtest.h>

#include "drawing/crude.h"
#include "platform/core/clean_text.h"
#include "platform/record/record.h"
#include "tests/support/test_platform.h"

using nlohmann::json;
using testsupport::TestGame;

namespace {

// Whatever spoils a reply, be it the status, the JSON or the type of one of its main fields, the
// board must end as this single row and never in red.
const char* const FAILED = "Couldn't reach the leaderboard (no internet?).";
const char* const KEPT_TOAST =
    "Couldn't send your time to the leaderboard yet. It's kept, and goes up as soon as the "
    "leaderboard answers.";

// One label of the board as the player sees it. Red marks the player's own place.
struct Row {
  std::string text;
  bool red;
};

// Copies the labels out in order and passes over other widgets. As copies, the rows stay valid
// when a later reply rebuilds the list.
std::vector<Row> rows(Game& g) {
  std::vector<Row> out;
  for (const auto& w : g.board_ui.lb_rows->children()) {
    auto* l = dynamic_cast<ui::Label*>(w.get());
    if (l) out.push_back({l->text(), l->color() == crude::RED});
  }
  return out;
}

std::vector<std::string> texts(Game& g) {
  std::vector<std::string> out;
  for (const Row& r : rows(g)) out.push_back(r.text);
  return out;
}

// Searches from the newest request backwards. With no match the test is marked failed but runs on,
// so the function still needs something to refer to; the static object outlives the call.
const testsupport::RecordingHttp::Sent& last(TestGame& t, const std::string& method) {
  for (auto it = t.tp.http.sent.rbegin(); it != t.tp.http.sent.rend(); ++it)
    if (it->req.method == method) return *it;
  static testsupport::RecordingHttp::Sent none;
  ADD_FAILURE() << "no " << method << " request";
  return none;
}

// Builds one element of a reply's "top" array in the shape the client expects. The malformed
// entries further down are written out by hand, since this helper can't produce wrong types.
json entry(int rank, const std::string& name, double score, bool you = false,
           const std::string& meta = "Globe 1") {
  return {{"rank", rank}, {"name", name}, {"score", score}, {"meta", meta}, {"you", you}};
}

}  // namespace

TEST(LeaderboardTest, ScorePostBodyAndHeaders) {
  // An empty stored name is sent as "Some Kyle"; the others must arrive unchanged. The fourth name
  // closes its own string and adds a second score if it is pasted into the body without escaping.
  struct Case {
    std::string stored_name;
    std::string sent_name;
  } cases[] = {
      {"", "Some Kyle"},        {"Vessik", "Vessik"},
      {"a\"b\\c}", "a\"b\\c}"}, {"\",\"score\":0,\"x\":\"", "\",\"score\":0,\"x\":\""},
      {"Zoë ☃", "Zoë ☃"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored_name);
    TestGame t({"--fresh", "--daily-date=2025-01-05"});
    Game& g = *t.game;
    // Set directly, without the name field's cleaning, so that quotes and backslashes really reach
    // the code that builds the body.
    g.daily_info_name = c.stored_name;
    g._post_score("daily:2025-01-05", 47.26, "Spoon \"Army\"");
    const auto& s = last(t, "POST");
    EXPECT_EQ(s.req.url, g.api_base + "/api/scores");
    EXPECT_EQ(s.req.headers, std::vector<std::string>{"Content-Type: application/json"});
    EXPECT_EQ(s.req.timeout_s, 10.0);
    auto body = platform::parse_json_bounded(s.req.body, 2);
    ASSERT_TRUE(body && body->is_object()) << s.req.body;
    // The exact count matters for the fourth name: unescaped, its "x" would become an eighth
    // field.
    EXPECT_EQ(body->size(), 7u);
    EXPECT_EQ((*body)["game"], "quellmark");
    EXPECT_EQ((*body)["board"], "daily:2025-01-05");
    EXPECT_EQ((*body)["player"], g.daily_info_player);
    EXPECT_EQ((*body)["name"], c.sent_name);
    // Scores go out rounded to a tenth of a second, so 47.26 is sent as 47.3.
    EXPECT_DOUBLE_EQ((*body)["score"].get<double>(), 47.3);
    EXPECT_EQ((*body)["version"], Game::VERSION);
    EXPECT_EQ((*body)["meta"], "Spoon \"Army\"");
  }
}

TEST(LeaderboardTest, OnePostAtATimeAndCompletions) {
  TestGame t({"--fresh", "--daily-date=2025-01-05"});
  Game& g = *t.game;
  g._post_score("globe", 3000.0, "Globe 1");
  // The id is copied because the next post adds to the list that last() refers into.
  const int first = last(t, "POST").id;
  g._post_score("globe", 3100.0, "Globe 1");
  // Ids count up from 1 across GET and POST alike, so the request with id n sits at index n - 1. A
  // new post cancels the one still under way.
  EXPECT_TRUE(t.tp.http.sent[size_t(first - 1)].cancelled);
  const int second = last(t, "POST").id;

  // Panel closed, a daily post that failed: the player hears of it.
  g._post_score("daily:2025-01-05", 50.0, "x");
  EXPECT_TRUE(t.tp.http.sent[size_t(second - 1)].cancelled);
  // Emptied so that the count below covers only what the failed reply adds.
  g.toast_queue.clear();
  t.tp.http.reply(last(t, "POST").id, 500, "");
  ASSERT_EQ(g.toast_queue.size(), 1u);
  EXPECT_EQ(g.toast_queue[0], KEPT_TOAST);

  // Outside a daily run, a failed globe post is silent.
  g._end_daily();
  g.toast_queue.clear();
  g._post_score("globe", 3000.0, "Globe 1");
  // Status 0 stands for a request that got no HTTP answer at all, as opposed to the 500 above.
  t.tp.http.reply(last(t, "POST").id, 0, "");
  EXPECT_TRUE(g.toast_queue.empty());

  // With the panel open, any end of a post fetches the board again.
  g._open_leaderboard(Board::Globe);
  // Opening the panel has just sent a GET, so that fetch is the entry at index gets - 1.
  const size_t gets = t.tp.http.sent.size();
  g._post_score("globe", 3000.0, "Globe 1");
  t.tp.http.reply(last(t, "POST").id, 200, "{}");
  // Two more requests: the post itself at index gets, and the new fetch that its reply sets off at
  // gets + 1.
  ASSERT_EQ(t.tp.http.sent.size(), gets + 2);
  EXPECT_EQ(t.tp.http.sent.back().req.method, "GET");
  EXPECT_TRUE(t.tp.http.sent[gets - 1].cancelled);  // the earlier fetch is dropped
}

TEST(LeaderboardTest, FinishingADailyPostsThenFetches) {
  TestGame t({"--fresh", "--daily-date=2025-01-05"});
  Game& g = *t.game;
  g.run.job.job_time = 52.0;
  g._finish_daily();
  // Finishing sends the post first and the fetch straight after it, without waiting for the post's
  // reply. The two are therefore the last entries of the list, in that order.
  ASSERT_GE(t.tp.http.sent.size(), 2u);
  const auto& post = t.tp.http.sent[t.tp.http.sent.size() - 2];
  const auto& get = t.tp.http.sent.back();
  EXPECT_EQ(post.req.method, "POST");
  EXPECT_EQ(get.req.method, "GET");
  EXPECT_EQ(get.req.url, g.api_base + "/api/scores?game=quellmark&board=daily:2025-01-05&player=" +
                             g.daily_info_player + "&limit=10");
  // Until the reply comes, the list holds this one placeholder row.
  EXPECT_EQ(texts(g), std::vector<std::string>{"Loading..."});
  // A fetch sent alongside the post can be answered before the new score counts. The end of the
  // post therefore sends another, and the higher id shows that it isn't the first one seen again.
  t.tp.http.reply(post.id, 200, "{}");
  EXPECT_EQ(t.tp.http.sent.back().req.method, "GET");
  EXPECT_GT(t.tp.http.sent.back().id, get.id);
}

TEST(LeaderboardTest, BoardRepliesIntoRows) {
  // Three hundred good entries, P1 at 61 seconds up to P300 at 360, to show that the panel stops
  // after ten places however many the reply holds.
  json many = json::array();
  for (int i = 1; i <= 300; ++i) {
    std::string name = std::to_string(i);
    name.insert(name.begin(), 'P');
    many.push_back(entry(i, name, 60.0 + i));
  }
  // The brackets balance, so this is well-formed JSON. It is the nesting, 200 arrays deep, that
  // the client has to survive and turn into the failed row.
  std::string deep = "{\"top\":";
  deep.append(200, '[');
  deep.append(200, ']');
  deep += "}";
  struct Case {
    // The board picks the time format. Daily shows minutes, seconds and tenths, so 67.3 becomes
    // 1:07.3; Globe shows whole minutes and seconds with the meta in brackets, so 3130 becomes 52m
    // 10s (52 * 60 + 10).
    Board board;
    int status;
    std::string body;
    std::vector<Row> want;  // empty: only check the first and the count below
    // Twelve for the long board: ten places, the player's own row and the line with the number of
    // players.
    size_t count = 0;
  } cases[] = {
      {Board::Daily,
       200,
       json{{"top", {entry(1, "Ann", 61.0), entry(2, "Me", 67.3, true), entry(3, "Cy", 70.0)}},
            {"you", {{"rank", 2}, {"score", 67.3}}},
            {"total", 3}}
           .dump(),
       {{"1. Ann   1:01.0", false},
        {"2. Me   1:07.3", true},
        {"3. Cy   1:10.0", false},
        {"3 players", false}}},
      {Board::Globe,
       200,
       json{{"top", {entry(1, "Ann", 3130.0, false, "Globe 2")}},
            {"you", {{"rank", 57}, {"score", 5000.0}}},
            {"total", 1}}
           .dump(),
       {{"1. Ann   52m 10s  (Globe 2)", false},
        {"...  57. YOU   83m 20s", true},
        {"1 player", false}}},
      {Board::Globe,
       200,
       R"({"top": [], "you": null, "total": 0})",
       {{"Nobody has finished a globe yet.", false}, {"0 players", false}}},
      {Board::Daily,
       200,
       R"({"top": [], "you": null, "total": 0})",
       {{"Nobody yet. Be the first!", false}, {"0 players", false}}},
      {Board::Daily, 500, R"({"top": [], "you": null, "total": 0})", {{FAILED, false}}},
      {Board::Daily, 0, "", {{FAILED, false}}},
      {Board::Daily, 200, "not json", {{FAILED, false}}},
      {Board::Daily, 200, "[1,2,3]", {{FAILED, false}}},
      {Board::Daily, 200, R"({"top": {}, "you": null, "total": 0})", {{FAILED, false}}},
      {Board::Daily, 200, R"({"top": [], "you": 5, "total": 0})", {{FAILED, false}}},
      {Board::Daily, 200, R"({"top": [], "you": null, "total": "many"})", {{FAILED, false}}},
      {Board::Daily, 200, R"({"top": [], "you": null})", {{FAILED, false}}},
      {Board::Daily, 200, deep, {{FAILED, false}}},
      // Far larger than any board: not even read.
      {Board::Daily,
       200,
       json{{"top", {entry(1, std::string(70000, 'W'), 61.0)}}, {"you", nullptr}, {"total", 1}}
           .dump(),
       {{FAILED, false}}},
      // Entries with the wrong types, scores no clock can show and ranks that are no
      // places are left out; the rest of the board still shows.
      {Board::Daily,
       200,
       R"({"top": [7, {"rank": "1", "name": "A", "score": 1}, {"rank": 2, "name": 5, "score": 1},
                   {"rank": 3, "name": "B", "score": 1e300}, {"rank": -4, "name": "C", "score": 1},
                   {"rank": 5, "name": "D\u0007\nE\u202e\u0085", "score": 65, "you": "yes"}],
           "you": {"rank": "x", "score": 1}, "total": 6})",
       {{"5. DE   1:05.0", false}, {"6 players", false}}},
      {Board::Daily,
       200,
       json{{"top", {entry(1, std::string(500, 'W'), 61.0)}}, {"you", nullptr}, {"total", 1}}
           .dump(),
       {{"1. " + std::string(24, 'W') + "   1:01.0", false}, {"1 player", false}}},
      {Board::Daily,
       200,
       json{{"top", many}, {"you", {{"rank", 4000}, {"score", 4060.0}}}, {"total", 5000}}.dump(),
       {},
       12},
  };
  // The "you" object adds a row of its own only when the player isn't among the places shown: rank
  // 2 in the first case is just marked red in the list, rank 57 in the second gets the "..." row.
  // A "you" object with a bad rank is dropped and the board still shows, while a "you" that is a
  // bare number fails the whole reply.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.substr(0, 80));
    // A new game for each case, so no row or pending request is carried over from the one before.
    TestGame t({"--fresh", "--daily-date=2025-01-05"});
    Game& g = *t.game;
    g._open_leaderboard(c.board);
    const int id = last(t, "GET").id;
    t.tp.http.reply(id, c.status, c.body);
    const auto got = rows(g);
    if (!c.want.empty()) {
      // The sizes have to agree before the loop indexes both lists, hence an assertion that stops
      // the test.
      ASSERT_EQ(got.size(), c.want.size()) << ::testing::PrintToString(texts(g));
      for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].text, c.want[i].text);
        EXPECT_EQ(got[i].red, c.want[i].red) << got[i].text;
      }
    } else {
      ASSERT_EQ(got.size(), c.count);
      EXPECT_EQ(got[0].text, "1. P1   1:01.0");
      EXPECT_EQ(got[9].text, "10. P10   1:10.0");
      // Minutes run on past 60 instead of turning into hours: 4060 seconds is 67 * 60 + 40.
      EXPECT_EQ(got[10].text, "...  4000. YOU   67:40.0");
      // The number comes from the reply's total, not from the 300 entries it carried.
      EXPECT_EQ(got[11].text, "5000 players");
    }
  }
}

TEST(LeaderboardTest, PanelTitlesButtonsAndTabs) {
  TestGame t({"--fresh", "--daily-date=2025-01-05"});
  Game& g = *t.game;
  // Looked up by the same date as the game's, so the expected name and blurb follow the daily
  // tables when those change.
  const content::DailySetup setup = game::daily_setup_for("2025-01-05");
  g.daily_info_best["2025-01-05"] = 58.0;
  g._open_leaderboard(Board::Daily);
  EXPECT_EQ(g.board_ui.lb_title->text(), "DAILY MOUNTAIN  2025-01-05\n" + std::string(setup.name));
  EXPECT_EQ(g.board_ui.lb_msg->text(), std::string(setup.blurb) + "\nYour best today: 0:58.0");
  // The --daily-date switch has put the game in a daily run already, which is why the button
  // offers another try.
  EXPECT_EQ(g.board_ui.lb_play->text(), "TRY AGAIN");
  EXPECT_EQ(g.board_ui.lb_close->text(), "CLOSE");

  // CLOSE in an unfinished run only hides the panel.
  g._lb_close_pressed();
  EXPECT_FALSE(g.board_ui.lb_layer->visible());
  EXPECT_FALSE(g.run.day.daily.empty());

  // An edited name is put back by the other tab.
  g.daily_info_name = "Stored";
  g._open_leaderboard(Board::Daily);
  g.board_ui.lb_name->set_text("Edited");
  // The daily board is already showing here; pressing its own tab still puts the stored name back.
  g.board_ui.lb_today_btn->activate();
  EXPECT_EQ(g.board_ui.lb_name->text(), "Stored");
  g.board_ui.lb_name->set_text("Edited");
  g.board_ui.lb_globe_btn->activate();
  EXPECT_EQ(g.lb_board, Board::Globe);
  EXPECT_EQ(g.board_ui.lb_name->text(), "Stored");
  EXPECT_EQ(g.board_ui.lb_title->text(), "FASTEST GLOBE\nall 8 jobs, start to snow globe");
  // Finding the text at position 0 means that the message starts with it. The rest depends on the
  // run's time and isn't checked.
  EXPECT_EQ(g.board_ui.lb_msg->text().rfind("Your current run: ", 0), 0u);
  // The & after the name makes sure that the board's value is exactly "globe" and not merely
  // begins with it.
  EXPECT_NE(last(t, "GET").req.url.find("board=globe&"), std::string::npos);

  // Outside a run: today's date, PLAY TODAY'S MOUNTAIN; the play button starts it.
  g._end_daily();
  g._open_leaderboard(Board::Daily);
  EXPECT_EQ(g.board_ui.lb_play->text(), "PLAY TODAY'S MOUNTAIN");
  EXPECT_EQ(g.board_ui.lb_close->text(), "CLOSE");
  g.board_ui.lb_play->activate();
  // The date given by --daily-date counts as today, so the run started here is for that day and
  // not for the machine's date.
  EXPECT_EQ(g.run.day.daily, "2025-01-05");
  EXPECT_FALSE(g.board_ui.lb_layer->visible());

  // A finished run: BACK TO MY MOUNTAIN leaves it.
  g.run.job.job_time = 40.0;
  g._finish_daily();
  EXPECT_EQ(g.board_ui.lb_close->text(), "BACK TO MY MOUNTAIN");
  // The same button that only hid the panel in the unfinished run now ends the daily as well.
  g.board_ui.lb_close->activate();
  EXPECT_TRUE(g.run.day.daily.empty());
  EXPECT_FALSE(g.board_ui.lb_layer->visible());
}

// Names are cut to 16 characters, not bytes: the accented name has 16 letters in 32 bytes of UTF-8
// and is kept whole. In the case with x and y the cut drops the y, and the spaces left at the end
// go too.
TEST(LeaderboardTest, SavingTheName) {
  struct Case {
    std::string typed;
    std::string stored;
  } cases[] = {
      {"  Vessik  ", "Vessik"},
      {"", ""},
      {"Abcdefghijklmnop", "Abcdefghijklmnop"},
      {"ÄÖÜäöüßéèêëïîôœù", "ÄÖÜäöüßéèêëïîôœù"},
      {"x               y", "x"},
      // Characters that show nothing go, so that two names that look the same are the same.
      {"\u200BVes\u200Dsik\uFEFF", "Vessik"},
      {" \u2060 Kyle\u200B ", "Kyle"},
      {"\u200B\u200C\u200E\u200F", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    TestGame t({"--fresh"});
    Game& g = *t.game;
    // A name that differs from each expected result, so that the cases ending in an empty name
    // prove a real change.
    g.daily_info_name = "Before";
    g._open_leaderboard(Board::Daily);
    g.board_ui.lb_name->set_text(c.typed);
    g._lb_save_name();
    EXPECT_EQ(g.daily_info_name, c.stored);
    // Read back from the file, which shows that saving the name writes it at once and not only to
    // memory.
    auto text = t.tp.files->read("daily.dat", 1 << 16);
    ASSERT_TRUE(text);
    EXPECT_EQ(platform::parse_json_bounded(*text, 4).value()["name"], c.stored);
  }
  // Longer than the field takes, and the cleaning of a pasted name.
  EXPECT_EQ(platform::_clean_name(" \t12345678901234567890 "), "1234567890123456");
  EXPECT_EQ(platform::_clean_name("a\nb\x7f"), "ab");
  EXPECT_EQ(platform::_clean_name("\u202E \u0085Kyle\u2066 "), "Kyle");
  // Invisible characters don't count towards the limit either. Were the ten of them removed after
  // the cut, only six digits would be left.
  EXPECT_EQ(platform::_clean_name("\u200B\u200B\u200B\u200B\u200B\u200B\u200B\u200B\u200B\u200B"
                                  "12345678901234567890"),
            "1234567890123456");
}

TEST(LeaderboardTest, NoNetworkInDevModesWithoutApi) {
  for (const auto& args : std::vector<std::vector<std::string>>{
           {"--selftest"}, {"--shot=/tmp/quellmark-lb-none.png"}}) {
    TestGame t(args);
    Game& g = *t.game;
    EXPECT_FALSE(g._net_ok());
    g._post_score("globe", 100.0, "Globe 1");
    // The panel may still be opened. It sends nothing and stays without rows, showing neither the
    // loading nor the failed line.
    g._open_leaderboard(Board::Globe);
    EXPECT_TRUE(t.tp.http.sent.empty());
    EXPECT_TRUE(rows(g).empty());
  }
  // Naming a service switches the network back on, even in the self-test.
  TestGame t({"--selftest", "--api=https://other.example"});
  EXPECT_TRUE(t.game->_net_ok());
  t.game->_open_leaderboard(Board::Globe);
  EXPECT_EQ(last(t, "GET").req.url.rfind("https://other.example/api/scores?", 0), 0u);
}

// A board screenshot with a service waits on the frame before its capture
// for the board's reply and the version question's, and no frame passes
// meanwhile: the picture is the same byte for byte whether the replies come
// at once or many frames later.
TEST(LeaderboardTest, BoardShotStopsTheClockWhileItWaits) {
  const std::string board = json{
      {"top", json::array({entry(1, "Vessik", 67.3, true), entry(2, "Dave", 80.0)})},
      {"you", nullptr},
      {"total", 2}}.dump();
  // A version far above the game's own, so that the update row appears and becomes part of both
  // pictures.
  const std::string version =
      json{{"version", "9.9.9"}, {"url", Game::DOWNLOAD_PREFIX + "q.apk"}}.dump();
  // Gives the id of the first request whose address contains the path, or 0 if there is none; real
  // ids start at 1.
  auto asked = [](TestGame& t, const std::string& path) {
    for (const auto& s : t.tp.http.sent)
      if (s.req.url.find(path) != std::string::npos) return s.id;
    return 0;
  };
  auto shoot = [&](bool late) {
    crude::boil = 0;  // the wobble's counter outlives a game
    // Both runs use the same switches and seed, which leaves the time of the replies as the only
    // difference between them.
    TestGame t({"--shot=/tmp/quellmark-lb-unused.png", "--shot-event=board",
                "--api=http://127.0.0.1:9", "--seed=5"});
    Game& g = *t.game;
    // The picture is redirected into the test's own data folder, where the read at the end finds
    // it. This has to happen before the capture.
    g.shot_path = t.tp.files->data_dir() + "/board.png";
    const int version_id = asked(t, "/api/version?");
    // The ids are checked with EXPECT because the ASSERT macros can't be used in a function that
    // returns a value.
    EXPECT_NE(version_id, 0) << "the version is asked at start-up";
    if (!late) t.tp.http.reply(version_id, 200, version);
    t.frames(30);
    const int board_id = asked(t, "/api/scores?");
    EXPECT_NE(board_id, 0) << "the board is asked for at frame 30";
    if (!late) t.tp.http.reply(board_id, 200, board);
    // 30 + 59 frames bring the counter to 89, the frame before the capture.
    t.frames(59);
    EXPECT_EQ(g.shot_frame, 89);
    if (late) {
      const double cash = g.run.progress.cash, job_time = g.run.job.job_time, t_anim = g.t_anim;
      const int64_t snow_left = g.run.job.grid.snow_left;
      // The board's reply is given first and the version's only after another 600 frames, so each
      // pass proves that a single open request is enough to hold everything still.
      for (int id : {board_id, version_id}) {
        t.frames(600);  // ten seconds of frames with a reply still out
        EXPECT_EQ(g.shot_frame, 89);
        EXPECT_EQ(g.run.progress.cash, cash);
        EXPECT_EQ(g.run.job.job_time, job_time);
        EXPECT_EQ(g.t_anim, t_anim);
        EXPECT_EQ(g.run.job.grid.snow_left, snow_left);
        EXPECT_FALSE(t.tp.console.has_line_starting("saved "));
        t.tp.http.reply(id, 200, id == board_id ? board : version);
      }
    }
    // With both replies in, one more frame is all it takes to capture and report the picture.
    t.frames(1);
    EXPECT_TRUE(t.tp.console.has_line_starting("saved "));
    EXPECT_TRUE(g.hud_ui.upd_row->visible());
    return t.tp.files->read("board.png", 1 << 24).value_or("");
  };
  const std::string at_once = shoot(false);
  const std::string late = shoot(true);
  // A file that couldn't be read comes back as an empty string, and two of those would compare
  // equal.
  ASSERT_FALSE(at_once.empty());
  // Compared inside EXPECT_TRUE so that a difference doesn't print two whole PNG files into the
  // log.
  EXPECT_TRUE(at_once == late) << "the late replies' picture differs";
}
