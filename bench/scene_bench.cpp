// The scene at its busiest: one composed frame with a full crew, Dave, the
// avalanche ball, the golden shovel, the brush and both emitters at their
// caps; and the heaviest redraw of the game's own picture.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "drawing/crude.h"

static void BM_SceneBusyFrame(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  benchsupport::stage_busy_frame(g);
  auto frame = b.bp.graphics.make_surface(720, 1280);
  g.render(frame->canvas());  // the background as between wobble ticks
  int64_t n = 0;
  for (auto _ : state) {
    // Wobble changes every eighth frame, as at 60 frames per second.
    if (++n % 8 == 0) crude::boil += 1;
    g.render(frame->canvas());
  }
  state.counters["spray"] = double(g.spray.particles.size());
  state.counters["flakes"] = double(g.flakes.particles.size());
}
BENCHMARK(BM_SceneBusyFrame)->Unit(benchmark::kMillisecond);

static void BM_SceneHeaviestBackground(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  // The North Pole has the most props; jobs 2 and 7 come within a few percent.
  g.run.progress.job_idx = 5;
  g.run.progress.job_seed = 20251229;
  g._start_job(false);
  for (auto& h : g.run.job.grid.hazards) h.hit = true;  // every label shown
  for (auto& it : g.run.job.grid.items) it.found = true;
  g.run.progress.bribes = 1;
  auto surface = b.bp.graphics.make_surface(720, 1280);
  for (auto _ : state) {
    crude::boil += 1;  // a redraw comes with a new wobble
    surface->clear();
    g._draw_background(surface->canvas());
  }
  state.counters["rocks"] = double(g.run.job.grid.rocks.size());
  state.counters["hatches"] = double(g.run.job.grid.hatches.size());
}
BENCHMARK(BM_SceneHeaviestBackground)->Unit(benchmark::kMillisecond);
