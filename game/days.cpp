// The player's days with the daily mountain: dates as day numbers, streaks, the chart's bests
// and the share text.
#include "game/days.h"

#include <chrono>

#include "platform/core/strfmt.h"
#include "sim/format.h"

namespace game {

std::optional<int64_t> day_number(const std::string& date) {
  if (date.size() != 10) return std::nullopt;
  for (size_t i = 0; i < date.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? date[i] != '-' : (date[i] < '0' || date[i] > '9')) return std::nullopt;
  }
  const int y = std::stoi(date.substr(0, 4));
  const unsigned m = unsigned(std::stoi(date.substr(5, 2)));
  const unsigned d = unsigned(std::stoi(date.substr(8, 2)));
  const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(m),
                                        std::chrono::day(d)};
  if (!ymd.ok()) return std::nullopt;
  return int64_t(std::chrono::sys_days(ymd).time_since_epoch().count());
}

std::string date_of_day(int64_t day) {
  const std::chrono::year_month_day ymd{std::chrono::sys_days(std::chrono::days(day))};
  return platform::strfmt("%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                          unsigned(ymd.day()));
}

std::string shifted_date(const std::string& date, int days) {
  const auto n = day_number(date);
  return n ? date_of_day(*n + days) : std::string();
}

Streaks streaks_of(const std::map<std::string, double>& bests, const std::string& today) {
  Streaks s;
  const auto now = day_number(today);
  std::optional<int64_t> prev;
  int run = 0;
  // The map is in date order, so a run of consecutive dates is a run of entries.
  for (const auto& [date, t] : bests) {
    const auto n = day_number(date);
    if (!n || (now && *n > *now)) continue;
    run = prev && *n == *prev + 1 ? run + 1 : 1;
    prev = n;
    s.longest = std::max(s.longest, run);
  }
  // The last run is still going when it ends today, or yesterday with today still to play.
  if (now && prev && (*prev == *now || *prev == *now - 1)) s.current = run;
  return s;
}

std::vector<std::optional<double>> recent_bests(const std::map<std::string, double>& bests,
                                                const std::string& today, int days) {
  std::vector<std::optional<double>> out;
  const auto now = day_number(today);
  if (!now || days <= 0) return out;
  for (int64_t d = *now - days + 1; d <= *now; ++d) {
    const auto it = bests.find(date_of_day(d));
    out.push_back(it == bests.end() ? std::nullopt : std::optional<double>(it->second));
  }
  return out;
}

std::string share_text(const std::string& date, double time, std::optional<int> rank, int total,
                       int streak, const std::string& address) {
  std::string text =
      platform::strfmt("Quellmark daily %s: %s", date.c_str(), _fmt_clock(time).c_str());
  if (rank && *rank >= 1 && total >= *rank) text += platform::strfmt(", #%d of %d", *rank, total);
  if (streak >= 2) text += platform::strfmt(", %d-day streak", streak);
  return text + " " + address;
}

}  // namespace game
