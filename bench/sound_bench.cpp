// The start-up synthesis of all ten sounds, which every launch pays before the first frame.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "audio/sfx.h"

static void BM_MakeAllSounds(benchmark::State& state) {
  uint64_t seed = 1;
  for (auto _ : state) {
    auto sounds = sfx::make_all(seed++);  // a fresh seed each time, as every launch has
    benchmark::DoNotOptimize(sounds.data());
  }
}
BENCHMARK(BM_MakeAllSounds)->Unit(benchmark::kMillisecond);
