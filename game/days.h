// The player's days with the daily mountain, worked out from the bests "daily.dat" keeps:
// dates one from another, the streaks of consecutive cleared dates, the last few dates' bests
// for the chart, and the text a clear is shared with.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace game {

// Days since 1970-01-01 of a "YYYY-MM-DD" date; nothing for text that is not a real date.
std::optional<int64_t> day_number(const std::string& date);
std::string date_of_day(int64_t day);
// The date `days` after `date` (before, for a negative number); "" for text that is no date.
std::string shifted_date(const std::string& date, int days);

struct Streaks {
  int current = 0;  // consecutive cleared dates up to today, or up to yesterday while
                    // today is still to be played
  int longest = 0;
};
Streaks streaks_of(const std::map<std::string, double>& bests, const std::string& today);

// The bests of the `days` dates up to today, oldest first; nothing for a date not cleared.
std::vector<std::optional<double>> recent_bests(const std::map<std::string, double>& bests,
                                                const std::string& today, int days);

// What SHARE puts on the clipboard after a daily clear, e.g.
// "Quellmark daily 2027-01-03: 1:07.3, #12 of 80, 5-day streak https://…". The rank is left
// out while the board has not answered, and the streak while it is a single day.
std::string share_text(const std::string& date, double time, std::optional<int> rank, int total,
                       int streak, const std::string& address);

}  // namespace game
