// The autosave as the frame sees it, on the last job of the fourth globe with
// a mountain dug over unevenly (the worst case for the compressor): what the
// frame spends inside _save_game (snapshot, encode, hand-over to the writer),
// and the whole save until it is on disk with its generations rotated.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

namespace {

// Job 7 on globe 3, a third of its cells dug to varied depths.
void stage_dug_mountain(Game& g) {
  g.run.career.globe = 3;
  g.run.progress.job_idx = 7;
  g.run.progress.job_seed = 424242;
  g._start_job(false);
  uint32_t x = 12345;
  for (size_t k = 0; k < g.run.job.grid.mountain.size(); ++k) {
    x = x * 1664525u + 1013904223u;
    if ((x >> 28) % 3 != 0) continue;
    const size_t i = size_t(g.run.job.grid.mountain[k]);
    const int32_t v = int32_t((x >> 8) % uint32_t(g.run.job.grid.depth + 1));
    g.run.job.grid.snow_left -= g.run.job.grid.snow[i] - v;
    g.run.job.grid.snow[i] = v;
  }
  for (size_t k = 0; k < g.run.job.grid.items.size(); k += 2) g.run.job.grid.items[k].found = true;
}

}  // namespace

static void BM_AutosaveInFrame(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  stage_dug_mountain(g);
  // The writer's share is not the frame's. Saves follow each other faster
  // than the disk takes them here, so most replace one still waiting: the
  // hand-over's dearest case.
  for (auto _ : state) {
    g._save_game();
  }
  g._finish_saves();
  state.counters["cells"] = double(g.run.job.grid.mountain.size());
}
BENCHMARK(BM_AutosaveInFrame)->Unit(benchmark::kMillisecond);

static void BM_AutosaveToDisk(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  stage_dug_mountain(g);
  for (auto _ : state) {
    g._save_game();
    g._finish_saves();
  }
}
BENCHMARK(BM_AutosaveToDisk)->Unit(benchmark::kMillisecond)->Iterations(50);
