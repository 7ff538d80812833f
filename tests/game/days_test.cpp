// The player's days: dates across months and leap days, streaks that run up to today or to
// yesterday (today still to play) and break on a missed day, the chart's last dates, and the
// share texts exactly as they are pasted.
#include "game/days.h"

#include <gtest/gtest.h>

namespace {

TEST(Days, DatesStepAcrossMonthsYearsAndLeapDays) {
  EXPECT_EQ(game::shifted_date("2027-01-01", -1), "2026-12-31");
  EXPECT_EQ(game::shifted_date("2028-02-28", 1), "2028-02-29");
  EXPECT_EQ(game::shifted_date("2027-02-28", 1), "2027-03-01");
  EXPECT_EQ(game::shifted_date("2027-01-03", -30), "2026-12-04");
  for (const char* bad : {"", "2027-02-30", "2027-13-01", "2027/01/03", "20270103xx", "abcd-ef-gh"})
    EXPECT_EQ(game::shifted_date(bad, 1), "") << bad;
}

TEST(Days, AStreakRunsUpToTodayOrYesterdayAndBreaksOnAMissedDay) {
  struct Case {
    const char* what;
    std::map<std::string, double> bests;
    int current, longest;
  };
  const std::string today = "2027-01-03";
  const std::vector<Case> cases = {
      {"no days", {}, 0, 0},
      {"today only", {{"2027-01-03", 60.0}}, 1, 1},
      {"five days to today, across the year",
       {{"2026-12-30", 1},
        {"2026-12-31", 1},
        {"2027-01-01", 1},
        {"2027-01-02", 1},
        {"2027-01-03", 1}},
       5,
       5},
      {"up to yesterday, today still to play", {{"2027-01-01", 1}, {"2027-01-02", 1}}, 2, 2},
      {"ended the day before yesterday", {{"2027-01-01", 1}}, 0, 1},
      {"a missed day breaks it",
       {{"2026-12-20", 1},
        {"2026-12-21", 1},
        {"2026-12-22", 1},
        {"2027-01-02", 1},
        {"2027-01-03", 1}},
       2,
       3},
      {"dates that are not dates, or after today, count for nothing",
       {{"2027-01-02", 1}, {"2027-01-03", 1}, {"2027-01-04", 1}, {"junk", 1}, {"2027-02-30", 1}},
       2,
       2},
  };
  for (const Case& c : cases) {
    const game::Streaks s = game::streaks_of(c.bests, today);
    EXPECT_EQ(s.current, c.current) << c.what;
    EXPECT_EQ(s.longest, c.longest) << c.what;
  }
}

TEST(Days, TheChartHoldsTheLastDatesOldestFirst) {
  const auto r = game::recent_bests(
      {{"2026-12-05", 90.0}, {"2026-12-04", 1.0}, {"2027-01-03", 67.3}}, "2027-01-03", 30);
  ASSERT_EQ(r.size(), 30u);
  EXPECT_EQ(r.front(), 90.0);
  EXPECT_EQ(r.back(), 67.3);
  EXPECT_FALSE(r[1]);
}

TEST(Days, ShareTextsAreExact) {
  const std::string url = "https://scores.quellmark.example/";
  // A streak, and a rank beyond the top ten.
  EXPECT_EQ(game::share_text("2027-01-03", 67.3, 12, 80, 5, url),
            "Quellmark daily 2027-01-03: 1:07.3, #12 of 80, 5-day streak "
            "https://scores.quellmark.example/");
  // A first day: no streak to speak of.
  EXPECT_EQ(game::share_text("2027-01-03", 67.3, 1, 1, 1, url),
            "Quellmark daily 2027-01-03: 1:07.3, #1 of 1 https://scores.quellmark.example/");
  // No rank yet (the board has not answered, or no network).
  EXPECT_EQ(game::share_text("2027-01-03", 127.0, std::nullopt, 0, 2, url),
            "Quellmark daily 2027-01-03: 2:07.0, 2-day streak https://scores.quellmark.example/");
  EXPECT_EQ(game::share_text("2027-01-03", 5.04, 345, 1020, 31, url),
            "Quellmark daily 2027-01-03: 0:05.0, #345 of 1020, 31-day streak "
            "https://scores.quellmark.example/");
}

}  // namespace
