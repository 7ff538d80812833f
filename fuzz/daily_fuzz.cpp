// Fuzz target: daily.dat, the player's id, leaderboard name and daily bests.
// Whatever the file holds, what is read must be fit to show, and writing it
// back and reading it again must give the same id, name, bests and the keys
// this build does not know.
#include <cmath>

#include "fuzz/fuzz_game.h"

namespace {

struct DailyInfo {
  std::string player, name, extra;
  std::map<std::string, double> best;
  bool operator==(const DailyInfo&) const = default;
};

DailyInfo info_of(const Game& g) {
  return {g.daily_info_player, g.daily_info_name, g.daily_info_extra, g.daily_info_best};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzing::check;
  fuzzing::FuzzGame& f = fuzzing::next_input();
  Game& g = f.game;
  f.put_file(Game::DAILY_PATH, fuzzing::bytes_of(data, size));
  g._load_daily_info();
  const DailyInfo read = info_of(g);
  check(read.player.size() == 16, "a player id of 16 hex digits");
  check(read.name == Game::_clean_name(read.name) && fuzzing::is_clean(read.name),
        "a name fit to show");
  for (const auto& [date, t] : read.best) check(std::isfinite(t) && t >= 0.0, "bests are times");
  g._save_daily_info();
  g._load_daily_info();
  check(info_of(g) == read, "what was read survives writing it back");
  return 0;
}
