// The floor of a daily board: for each date given (seven from the first by
// default), the self-test bot's time and the floor bot's, which plays at the
// limits of a hand in frames of every length from 1/250 s to 1/4 s (shorter
// frames dig less per pass, longer ones travel less per dig), and whether each
// run's record replays to its time. Also how many of the bot's inputs the
// limits cut.
//
//   build/release/daily_floor [FIRST_DATE [DAYS]]     (today, on the UTC calendar, and 7 days)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <string>

#include "game/replay.h"

namespace {

std::string plus_days(const std::string& date, int days) {
  using namespace std::chrono;
  const year_month_day ymd{year(std::atoi(date.substr(0, 4).c_str())),
                           month(unsigned(std::atoi(date.substr(5, 2).c_str()))),
                           day(unsigned(std::atoi(date.substr(8, 2).c_str())))};
  const year_month_day d{sys_days(ymd) + std::chrono::days(days)};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(d.year()), unsigned(d.month()),
                unsigned(d.day()));
  return out;
}

std::string today() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  gmtime_r(&now, &tm);
  char out[16];
  std::strftime(out, sizeof out, "%Y-%m-%d", &tm);
  return out;
}

std::string checked(const std::string& date, const BotDaily& run) {
  if (run.time < 0.0) return "did not clear";
  if (run.record.empty()) {  // too large to post; the game would send the time without it
    char out[64];
    std::snprintf(out, sizeof out, "%.1f s (no record)", run.time);
    return out;
  }
  const DailyReplay r = replay_daily(date, run.record);
  char out[64];
  std::snprintf(out, sizeof out, "%.1f s%s", run.time,
                r.cleared && r.time == run.time ? "" : " (record does not replay!)");
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string first = argc > 1 ? argv[1] : today();
  const int days = argc > 2 ? std::atoi(argv[2]) : 7;
  if (first.size() != 10 || first[4] != '-' || first[7] != '-' || days < 1) {
    std::fprintf(stderr, "usage: daily_floor [YYYY-MM-DD [DAYS]]\n");
    return 2;
  }
  const double frames[] = {1.0 / 250, 1.0 / 120, 1.0 / 60, 1.0 / 30, 1.0 / 15, 1.0 / 8, 1.0 / 4};
  std::printf("| date | self-test bot | limits cut |");
  for (double f : frames) std::printf(" floor 1/%.0f s |", 1.0 / f);
  std::printf(" floor |\n|---|---|---|");
  for (size_t k = 0; k <= std::size(frames); ++k) std::printf("---|");
  std::printf("\n");
  for (int i = 0; i < days; ++i) {
    const std::string date = plus_days(first, i);
    const BotDaily bot = play_bot_daily(date);
    std::printf("| %s | %s | %llu of %llu |", date.c_str(), checked(date, bot).c_str(),
                (unsigned long long)bot.hand_limited, (unsigned long long)bot.hand_inputs);
    double best = -1.0;
    for (double f : frames) {
      const BotDaily floor = play_floor_daily(date, f);
      if (floor.time >= 0.0 && (best < 0.0 || floor.time < best)) best = floor.time;
      std::printf(" %s |", checked(date, floor).c_str());
    }
    std::printf(" **%.1f s** |\n", best);
    std::fflush(stdout);
  }
  return 0;
}
