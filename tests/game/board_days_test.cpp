// The daily boards beyond their rows: YESTERDAY's final board with WATCH on its rows and the
// player's own, the histogram drawn only from a whole and consistent reply with the line of
// where the player stands, and SHARE's text as the board and the streak make it.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/support/test_platform.h"
#include "ui/containers.h"
#include "ui/controls.h"

namespace {

using nlohmann::json;
using testsupport::TestGame;

// Each game in these tests is started with this date, so yesterday is 2025-01-04 and the streak
// counts do not depend on the real clock.
constexpr const char* TODAY = "2025-01-05";

json entry(int rank, const std::string& name, double score, bool you = false) {
  return {{"rank", rank}, {"name", name}, {"score", score}, {"meta", ""}, {"you", you}};
}

// Builds bars that join end to end: each "to" comes from the same sum as the next "from", so the
// two are exactly equal. The last "to" is null, an open end. With the defaults, counts {2, 6} give
// 50 to 60 and then 60 upwards.
json bars(std::vector<int> counts, double from = 50.0, double width = 10.0) {
  json out = json::array();
  for (size_t i = 0; i < counts.size(); ++i) {
    const json to = i + 1 == counts.size() ? json(nullptr) : json(from + width * double(i + 1));
    out.push_back({{"count", counts[i]}, {"from", from + width * double(i)}, {"to", to}});
  }
  return out;
}

// The result is what http.reply takes to answer the request, so the board has to be opened first:
// that is what sends the GET.
int last_get(TestGame& t) {
  return t.tp.http.open_request("GET");
}

// Reads the newest request of whatever method, so something must have been sent already.
std::string last_url(TestGame& t) {
  return t.tp.http.sent.back().req.url;
}

// Flattens the stand area to strings in child order, with "[bars]" for a draw area. Widgets of
// other kinds are passed over, so an empty result means neither bars nor a line of text.
std::vector<std::string> stand_texts(Game& g) {
  std::vector<std::string> out;
  for (const auto& w : g.board_ui.lb_stand->children()) {
    if (auto* l = dynamic_cast<ui::Label*>(w.get())) out.push_back(l->text());
    if (dynamic_cast<ui::DrawArea*>(w.get())) out.push_back("[bars]");
  }
  return out;
}

TEST(BoardDays, YesterdaysBoardIsFinalAndItsRowsAndTheirOwnAreWatched) {
  TestGame t({"--fresh", std::string("--daily-date=") + TODAY});
  Game& g = *t.game;
  g._open_leaderboard(Board::Yesterday);
  // The closing "&" pins the end of the date.
  EXPECT_NE(last_url(t).find("board=daily:2025-01-04&"), std::string::npos) << last_url(t);
  EXPECT_EQ(g.board_ui.lb_title->text().rfind("YESTERDAY  2025-01-04\n", 0), 0u);
  // Rank 40 is not among the two top rows, so the player's own time needs a row of its own.
  t.tp.http.reply(last_get(t), 200,
                  json{{"top", {entry(1, "Ann", 61.0), entry(2, "Bo", 62.0)}},
                       {"you", {{"rank", 40}, {"score", 99.0}}},
                       {"total", 50}}
                      .dump());
  // Gathered in child order, so the front button belongs to rank 1 and the back one to the
  // player's own row.
  std::vector<ui::Button*> watch;
  for (const auto& w : g.board_ui.lb_rows->children())
    for (const auto& c : w->children())
      if (auto* b = dynamic_cast<ui::Button*>(c.get()); b && b->text() == "WATCH")
        watch.push_back(b);
  ASSERT_EQ(watch.size(), 3u);  // two rows and the player's own beyond them
  watch.back()->activate();
  EXPECT_NE(last_url(t).find("/api/run?game=quellmark&board=daily:2025-01-04&rank=40"),
            std::string::npos)
      << last_url(t);
  watch.front()->activate();
  EXPECT_NE(last_url(t).find("board=daily:2025-01-04&rank=1"), std::string::npos);

  // Today's board is still on: its rows carry no WATCH.
  g._open_leaderboard(Board::Daily);
  t.tp.http.reply(last_get(t), 200,
                  json{{"top", {entry(1, "Ann", 61.0)}}, {"you", nullptr}, {"total", 1}}.dump());
  // A row with WATCH is a container with the button among its children; a bare label as the row
  // itself leaves no place for one.
  for (const auto& w : g.board_ui.lb_rows->children())
    EXPECT_NE(dynamic_cast<ui::Label*>(w.get()), nullptr);
}

TEST(BoardDays, TheHistogramIsDrawnOnlyFromAWholeReplyWithWhereThePlayerStands) {
  const json top = {entry(1, "Ann", 52.0)};
  const json you = {{"rank", 12}, {"score", 67.3}};
  // Twelve counts adding up to 80, so a total of 80 agrees with them and 81 does not.
  const std::vector<int> c80 = {2, 6, 11, 15, 13, 10, 8, 5, 4, 2, 1, 3};
  json gap = bars(c80);
  // The bar before it ends at 80, which leaves 80 to 81 uncovered.
  gap[3]["from"] = 81.0;
  json open_early = bars(c80);
  open_early[4]["to"] = nullptr;
  json backwards = bars(c80);
  backwards[0]["to"] = 40.0;
  // These bars still join up and still add up to 80; only the first start, -10, is wrong.
  json negative = bars(c80, -10.0);
  json text_count = bars(c80);
  text_count[0]["count"] = "2";
  struct Case {
    const char* what;
    Board board;
    json you;
    int total;
    json histogram;
    // What stand_texts must return, in order; empty when the histogram is refused as a whole.
    std::vector<std::string> want;
  };
  // The percentage is taken over the other players: rank 12 of 80 has 68 of 79 behind it, which is
  // 86 %, where 68 of 80 would be 85 %. A lone player has no others to divide by and gets a line
  // of their own. The 25 bars of 4 do add up to their total of 100, so it is their number alone
  // that rules them out.
  const std::vector<Case> cases = {
      {"today's, the player 12th of 80",
       Board::Daily,
       you,
       80,
       bars(c80),
       {"[bars]", "faster than 86 % of today's players"}},
      {"yesterday's",
       Board::Yesterday,
       you,
       80,
       bars(c80),
       {"[bars]", "faster than 86 % of yesterday's players"}},
      {"the first of one",
       Board::Daily,
       json{{"rank", 1}, {"score", 52.0}},
       1,
       bars({1}),
       {"[bars]", "the only player so far"}},
      {"no time of the player's", Board::Daily, nullptr, 80, bars(c80), {"[bars]"}},
      {"the last of 80",
       Board::Daily,
       json{{"rank", 80}, {"score", 300.0}},
       80,
       bars(c80),
       {"[bars]", "faster than 0 % of today's players"}},
      {"counts that do not add up", Board::Daily, you, 81, bars(c80), {}},
      {"a gap between bars", Board::Daily, you, 80, gap, {}},
      {"an open bar before the last", Board::Daily, you, 80, open_early, {}},
      {"a bar that ends before it starts", Board::Daily, you, 80, backwards, {}},
      {"negative times", Board::Daily, you, 80, negative, {}},
      {"a count in text", Board::Daily, you, 80, text_count, {}},
      {"too many bars", Board::Daily, you, 100, bars(std::vector<int>(25, 4)), {}},
      {"none: a board not in the service's memory", Board::Daily, you, 80, nullptr, {}},
      {"no bars", Board::Daily, you, 80, json::array(), {}},
      {"the globe has none", Board::Globe, you, 80, bars(c80), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A fresh game for each case, so no bars or text from the case before can pass for this one's.
    TestGame t({"--fresh", std::string("--daily-date=") + TODAY});
    Game& g = *t.game;
    g._open_leaderboard(c.board);
    t.tp.http.reply(
        last_get(t), 200,
        json{{"top", top}, {"you", c.you}, {"total", c.total}, {"histogram", c.histogram}}.dump());
    EXPECT_EQ(stand_texts(g), c.want);
    // The rows are there whatever the histogram holds.
    EXPECT_FALSE(g.board_ui.lb_rows->children().empty());
  }
}

TEST(BoardDays, ShareTellsTheDaysBestItsPlaceOnceTheBoardHoldsItAndTheStreak) {
  TestGame t({"--fresh", std::string("--daily-date=") + TODAY});
  Game& g = *t.game;
  const std::string url = Game::SERVICE_ORIGIN + "/";
  // Four days in a row up to yesterday; with today's best below they make the streak of 5.
  for (const char* d : {"2025-01-01", "2025-01-02", "2025-01-03", "2025-01-04"})
    g.daily_info_best[d] = 90.0;
  // 67.3 seconds is the 1:07.3 of the shared text, and also the score the board must show before
  // its rank is used.
  g.daily_info_best[TODAY] = 67.3;
  g.run.job.job_done = true;  // the run is cleared
  // SHARE's visibility is checked after opening, so job_done is set before this call, and the
  // board is opened again after the flag is cleared at the end.
  g._open_leaderboard(Board::Daily);
  ASSERT_TRUE(g.board_ui.lb_share->visible());
  // Before the board answers, no place.
  g.board_ui.lb_share->activate();
  ASSERT_EQ(t.tp.device.shared.size(), 1u);
  EXPECT_EQ(t.tp.device.shared[0], "Quellmark daily 2025-01-05: 1:07.3, 5-day streak " + url);
  EXPECT_EQ(g.board_ui.lb_msg->text(), "Copied to the clipboard:\n" + t.tp.device.shared[0]);
  // The board holds the day's best 12th of 80.
  t.tp.http.reply(
      last_get(t), 200,
      json{
          {"top", {entry(1, "Ann", 52.0)}}, {"you", {{"rank", 12}, {"score", 67.3}}}, {"total", 80}}
          .dump());
  // The reply's score equals the day's best of 67.3, so its rank and total now go into the text.
  g.board_ui.lb_share->activate();
  EXPECT_EQ(t.tp.device.shared.back(),
            "Quellmark daily 2025-01-05: 1:07.3, #12 of 80, 5-day streak " + url);
  // A board that holds another time (the best not yet taken) gives no place.
  g._open_leaderboard(Board::Daily);
  // Reopening sent a new GET, and this answers it. Its 80.1 differs from the best of 67.3, so rank
  // 30 must stay out of the text.
  t.tp.http.reply(
      last_get(t), 200,
      json{
          {"top", {entry(1, "Ann", 52.0)}}, {"you", {{"rank", 30}, {"score", 80.1}}}, {"total", 80}}
          .dump());
  g.board_ui.lb_share->activate();
  EXPECT_EQ(t.tp.device.shared.back(), "Quellmark daily 2025-01-05: 1:07.3, 5-day streak " + url);
  // A device that can't share shows the text to copy by hand.
  t.tp.device.share_as = platform::Device::Shared::No;
  g.board_ui.lb_share->activate();
  EXPECT_EQ(g.board_ui.lb_msg->text(),
            "Couldn't share it. Here it is:\n" + t.tp.device.shared.back());
  // Not cleared: no SHARE.
  g.run.job.job_done = false;
  g._open_leaderboard(Board::Daily);
  EXPECT_FALSE(g.board_ui.lb_share->visible());
}

}  // namespace

namespace {

// Reads the first label of the first row under lb_days, so a board must have been opened to fill
// it.
std::string days_line(Game& g) {
  const auto& row = g.board_ui.lb_days->children().front();
  return dynamic_cast<ui::Label*>(row->children().front().get())->text();
}

// The streaks come from the bests, and the longest ever from the file too, as the bests go
// after 31 days; a file of an earlier build (no such key) loads as it did.
TEST(BoardDays, TheLongestStreakOutlivesTheBestsItWasMadeOf) {
  TestGame t({"--fresh", std::string("--daily-date=") + TODAY});
  Game& g = *t.game;
  // The bests hold two days in a row, but the stored 12 is larger and wins as the longest.
  ASSERT_TRUE(g._apply_daily_text(
      R"({"player":"0123456789abcdef","name":"V","best":{"2025-01-04":70,"2025-01-05":60},)"
      R"("longest_streak":12})"));
  g._open_leaderboard(Board::Daily);
  EXPECT_EQ(days_line(g), "Streak: 2 days  |  Longest: 12");
  // Writes the streak back out, so that the 12 is still there after the bests that made it are
  // gone.
  g._save_daily_info();
  const auto text = t.tp.files->read("daily.dat", 1 << 20);
  ASSERT_TRUE(text);
  EXPECT_NE(text->find("\"longest_streak\":12"), std::string::npos) << *text;

  // The one best is neither today's nor yesterday's, so no streak is running. The longest is 1,
  // from that best alone: the 12 loaded earlier is replaced, not kept.
  ASSERT_TRUE(g._apply_daily_text(R"({"player":"0123456789abcdef","best":{"2025-01-01":70}})"));
  g._open_leaderboard(Board::Daily);
  EXPECT_EQ(days_line(g), "No streak going  |  Longest: 1");
  // A value of the wrong type does not make the load fail; it counts for nothing, and with no
  // bests either the line falls back to the invitation.
  ASSERT_TRUE(g._apply_daily_text(R"({"player":"0123456789abcdef","longest_streak":"lots"})"));
  g._open_leaderboard(Board::Daily);
  EXPECT_EQ(days_line(g), "Clear a daily mountain to start a streak.");
}

}  // namespace
