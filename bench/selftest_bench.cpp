// The headless self-test as a whole: wall time against the game time it plays.
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/bench_platform.h"

static void BM_SelftestRun(benchmark::State& state) {
  for (auto _ : state) {
    benchsupport::BenchGame b({"--selftest"});
    b.game->frames_shown = false;  // as the headless loop runs it
    const auto t0 = std::chrono::steady_clock::now();
    long frames = 0;
    while (!b.bp.console.exit_requested && frames < 60L * 60 * 60 * 8) {
      b.game->process(1.0 / 60.0);
      ++b.bp.frames;
      ++frames;
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(wall);
    state.counters["game_s"] = double(frames) / 60.0;
    state.counters["game_s_per_wall_s"] = double(frames) / 60.0 / wall;
  }
}
BENCHMARK(BM_SelftestRun)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);
