// Loading a save from fuzzed bytes and the rules the loaded game must keep.
#include "fuzz/save_checks.h"

#include <cmath>

namespace fuzzing {

namespace {

// Runs before any frame is played, so it judges the values as the loader left them. The first
// broken rule aborts the process.
void check_applied(Game& g) {
  check(g.run.progress.job_idx >= 0 && g.run.progress.job_idx <= 7,
        "job index within the eight jobs");
  check(g.run.progress.tool_idx >= 0 && g.run.progress.tool_idx <= 8,
        "tool index within the nine tools");
  check(g.run.progress.kyles >= 0 && g.run.progress.kyles <= game::MAX_KYLES, "Kyles within 0..40");
  check(g.run.progress.kyle_rank >= 0 && g.run.progress.kyle_rank <= 4, "rank within 0..4");
  check(g.run.progress.bribes >= 0 && g.run.career.globe >= 0, "no negative bribes or globes");
  // The sign is left open: negative cash passes, infinity and NaN do not.
  check(std::isfinite(g.run.progress.cash), "finite cash");
  // Infinity would pass the >= 0 test alone, hence isfinite beside it.
  check(std::isfinite(g.run.progress.kyle_rate) && g.run.progress.kyle_rate >= 0.0,
        "finite, non-negative Kyle rate");
  check(g.run.progress.tool_hp >= 0.0 && g.run.progress.tool_hp <= 1.0, "tool health within 0..1");
  check(std::isfinite(g.run.progress.broken_t) && g.run.progress.broken_t >= 0.0,
        "finite repair countdown");
  check(std::isfinite(g.run.progress.total_time) && g.run.progress.total_time >= 0.0,
        "finite run time");
  // Summed in 64 bits so that many 32-bit cells cannot overflow it. With depth 5, cells 0, 2 and 5
  // give 7, which snow_left must equal.
  int64_t left = 0;
  for (size_t i = 0; i < g.run.job.grid.snow.size(); ++i) {
    check(g.run.job.grid.snow[i] >= 0 && g.run.job.grid.snow[i] <= g.run.job.grid.depth,
          "every cell within 0..depth");
    left += g.run.job.grid.snow[i];
  }
  check(left == g.run.job.grid.snow_left, "snow_left is the sum of the cells");
  check(g.run.job.grid.snow_left <= g.run.job.grid.snow_total,
        "no more snow than the mountain holds");
}

}  // namespace

void load_and_check(FuzzGame& f, const std::string& bytes) {
  Game& g = f.game;
  // Taken before the load because the game is reused: a refused save must leave whatever state
  // earlier inputs built up, not a fresh game.
  const std::string before = g._save_summary();
  const uint32_t seed_before = g.run.progress.job_seed;
  if (!g._load_save_bytes(bytes, false)) {
    // The empty console counts on next_input() having cleared it for this input.
    check(g._save_summary() == before && g.run.progress.job_seed == seed_before &&
              f.tp.console.lines.empty(),
          "a refused save changes nothing");
    return;
  }
  check(!f.tp.console.lines.empty() && f.tp.console.lines.back().rfind("loaded save: ", 0) == 0,
        "a load prints its loaded save line");
  check_applied(g);
  // The loaded state must also play: a few frames through every subsystem.
  f.frames(3);
  // Finite cash can still overflow as play adds to it.
  check(std::isfinite(g.run.progress.cash), "finite cash after playing on");
}

}  // namespace fuzzing
