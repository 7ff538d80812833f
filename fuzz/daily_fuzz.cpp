// Fuzz target: daily.dat, the player's id, leaderboard name, daily bests and
// the daily times kept for a later post. Whatever the file holds, what is read
// must be fit to show and within the file's bounds, and writing it back and
// reading it again must give the same id, name, bests, kept times and the keys
// this build does not know.
#include <cmath>
#include <tuple>

#include "fuzz/fuzz_game.h"
#include "platform/core/clean_text.h"

namespace {

struct DailyInfo {
  std::string player, name, extra;
  std::map<std::string, double> best;
  // Kept posts by board: score, meta, version, record.
  std::map<std::string, std::tuple<double, std::string, std::string, std::string>> kept;
  bool operator==(const DailyInfo&) const = default;
};

DailyInfo info_of(const Game& g) {
  DailyInfo info{g.daily_info_player, g.daily_info_name, g.daily_info_extra, g.daily_info_best, {}};
  for (const Game::ScorePost& p : g.lb_queue) {
    if (p.kept) info.kept[p.board] = {p.score, p.meta, p.version, p.replay};
  }
  return info;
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
  check(read.name == platform::_clean_name(read.name) && fuzzing::is_clean(read.name),
        "a name fit to show");
  for (const auto& [date, t] : read.best) check(std::isfinite(t) && t >= 0.0, "bests are times");
  check(read.kept.size() <= Game::MAX_KEPT_POSTS, "a few kept times at most");
  for (const auto& [board, post] : read.kept) {
    check(board.rfind("daily:", 0) == 0 && board.size() == 16, "kept for a daily board");
    check(std::isfinite(std::get<0>(post)) && std::get<0>(post) > 0.0, "kept times are times");
    check(fuzzing::is_clean(std::get<1>(post)) && fuzzing::is_clean(std::get<2>(post)),
          "kept texts fit to show");
  }
  g._save_daily_info();
  g._load_daily_info();
  check(info_of(g) == read, "what was read survives writing it back");
  return 0;
}
