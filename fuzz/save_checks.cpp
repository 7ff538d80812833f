// Loading a save from fuzzed bytes and the rules the loaded game must keep.
#include "fuzz/save_checks.h"

#include <cmath>

namespace fuzzing {

namespace {

void check_applied(Game& g) {
  check(g.job_idx >= 0 && g.job_idx <= 7, "job index within the eight jobs");
  check(g.tool_idx >= 0 && g.tool_idx <= 8, "tool index within the nine tools");
  check(g.kyles >= 0 && g.kyles <= Game::MAX_KYLES, "Kyles within 0..40");
  check(g.kyle_rank >= 0 && g.kyle_rank <= 4, "rank within 0..4");
  check(g.bribes >= 0 && g.globe >= 0, "no negative bribes or globes");
  check(std::isfinite(g.cash), "finite cash");
  check(std::isfinite(g.kyle_rate) && g.kyle_rate >= 0.0, "finite, non-negative Kyle rate");
  check(g.tool_hp >= 0.0 && g.tool_hp <= 1.0, "tool health within 0..1");
  check(std::isfinite(g.broken_t) && g.broken_t >= 0.0, "finite repair countdown");
  check(std::isfinite(g.total_time) && g.total_time >= 0.0, "finite run time");
  int64_t left = 0;
  for (size_t i = 0; i < g.snow.size(); ++i) {
    check(g.snow[i] >= 0 && g.snow[i] <= g.depth, "every cell within 0..depth");
    left += g.snow[i];
  }
  check(left == g.snow_left, "snow_left is the sum of the cells");
  check(g.snow_left <= g.snow_total, "no more snow than the mountain holds");
}

}  // namespace

void load_and_check(FuzzGame& f, const std::string& bytes) {
  Game& g = f.game;
  const std::string before = g._save_summary();
  const uint32_t seed_before = g.job_seed;
  if (!g._load_save_bytes(bytes, false)) {
    check(g._save_summary() == before && g.job_seed == seed_before && f.tp.console.lines.empty(),
          "a refused save changes nothing");
    return;
  }
  check(!f.tp.console.lines.empty() && f.tp.console.lines.back().rfind("loaded save: ", 0) == 0,
        "a load prints its loaded save line");
  check_applied(g);
  // The loaded state must also play: a few frames through every subsystem.
  f.frames(3);
  check(std::isfinite(g.cash), "finite cash after playing on");
}

}  // namespace fuzzing
