// One 100 px scrub stroke: the teaspoon on the first job (depth 50) and the
// Sun on the last (depth 17,000), where a single dig covers about 9,500 cells.
// Every iteration is a new frame, as between two pointer motions on screen.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"

static void BM_Stroke(benchmark::State& state) {
  const int tool = int(state.range(0));
  const int job = int(state.range(1));
  benchsupport::BenchGame b;
  Game& g = *b.game;
  g.run.progress.job_idx = job;
  g.run.progress.job_seed = 12345;
  g._start_job(false);
  g.run.progress.tool_idx = tool;
  const std::vector<int32_t> full = g.run.job.grid.snow;
  const int64_t full_left = g.run.job.grid.snow_left;
  // Strokes before the deepest-dug cell could run bare and the work change.
  const int amount = std::max(int(content::TOOLS[size_t(tool)].power / 60.0 + 0.5), 1);
  const int refill_every = std::max(g.run.job.grid.depth / amount - 2, 1);
  const Vec2 a{310, 960}, z{410, 960};
  int since = 0;
  int64_t removed = 0;
  for (auto _ : state) {
    if (++since > refill_every) {
      state.PauseTiming();
      g.run.job.grid.snow = full;
      g.run.job.grid.snow_left = full_left;
      since = 1;
      state.ResumeTiming();
    }
    ++b.bp.frames;
    g.run.carry.player_dug = 0;
    g.run.carry.dug_this_frame = 0;
    g._stroke(a, z);
    removed += g.run.carry.player_dug;
  }
  state.counters["units"] = benchmark::Counter(double(removed) / double(state.iterations()));
  state.counters["depth"] = g.run.job.grid.depth;
}
BENCHMARK(BM_Stroke)
    ->ArgNames({"tool", "job"})
    ->Args({0, 0})
    ->Args({8, 7})
    ->Unit(benchmark::kMicrosecond);
