// Generation of each job, a job start at globes up to the deepest, one
// composed frame at 720 x 1280, and one redraw of the game's own picture.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "sim/grid.h"

static void BM_GenerateJob(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  g.run.progress.job_idx = int(state.range(0));
  uint32_t seed = 1;
  for (auto _ : state) {
    g.run.progress.job_seed = seed++;
    _generate(g.run);
    benchmark::DoNotOptimize(g.run.job.grid.snow_left);
  }
}
BENCHMARK(BM_GenerateJob)->DenseRange(0, 7)->Unit(benchmark::kMicrosecond);

// A whole job start (generation and the repaint) of the last job at a globe,
// up to the deepest the command line gives: each should take well under 50 ms.
static void BM_StartJobAtGlobe(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  g.run.progress.job_idx = 7;
  g.run.career.globe = int(state.range(0));
  uint32_t seed = 1;
  for (auto _ : state) {
    g.run.progress.job_seed = seed++;
    g._start_job(false);
    benchmark::DoNotOptimize(g.run.job.grid.snow_left);
  }
}
BENCHMARK(BM_StartJobAtGlobe)
    ->Arg(0)
    ->Arg(5)
    ->Arg(1000)
    ->Arg(1000000)
    ->Arg(1000000000)
    ->Unit(benchmark::kMillisecond);

static void BM_ComposeFrame(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  auto frame = b.bp.graphics.make_surface(720, 1280);
  g.render(frame->canvas());  // the background is drawn once, as between wobble ticks
  for (auto _ : state) {
    g.render(frame->canvas());
  }
}
BENCHMARK(BM_ComposeFrame)->Unit(benchmark::kMillisecond);

static void BM_BackgroundRedraw(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  g.run.progress.job_idx = int(state.range(0));
  g._start_job(false);
  auto surface = b.bp.graphics.make_surface(720, 1280);
  for (auto _ : state) {
    surface->clear();
    g._draw_background(surface->canvas());
  }
}
BENCHMARK(BM_BackgroundRedraw)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
