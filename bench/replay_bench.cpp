// Replaying recorded daily runs: how much game time a replay gets through per
// wall second (the score service checks every posted run this way), and how
// large records are: the self-test's daily run, and three minutes of
// scrubbing by hand with a fast mouse.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "bench/bench_platform.h"
#include "game/replay.h"

namespace {

constexpr const char* DATE = "2025-01-05";

const BotDaily& bot_run() {
  static const BotDaily run = play_bot_daily(DATE);
  return run;
}

void BM_ReplaySelftestDaily(benchmark::State& state) {
  const BotDaily& run = bot_run();
  double wall = 0.0, cpu = 0.0;
  int n = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    const std::clock_t c0 = std::clock();
    const DailyReplay r = replay_daily(DATE, run.record);
    cpu += double(std::clock() - c0) / CLOCKS_PER_SEC;
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    state.SetIterationTime(s);
    wall += s;
    ++n;
    if (!r.cleared || r.time != run.time) state.SkipWithError("the replay did not match its run");
  }
  state.counters["game_s"] = run.time;
  state.counters["game_s_per_wall_s"] = run.time * n / std::max(wall, 1e-9);
  // On a busy machine the wall clock also counts time the replay waited for a core.
  state.counters["game_s_per_cpu_s"] = run.time * n / std::max(cpu, 1e-9);
  state.counters["record_bytes"] = double(run.record.size());
}
BENCHMARK(BM_ReplaySelftestDaily)->UseManualTime()->Unit(benchmark::kMillisecond);

// Three minutes of a hand scrubbing in circles with a 1000 Hz mouse (16 motions a frame) at
// a wobbling 60 frames a second, off the snow so the run never clears.
void BM_RecordSizeThreeMinutesByHand(benchmark::State& state) {
  for (auto _ : state) {
    benchsupport::BenchGame b({"--fresh", std::string("--daily-date=") + DATE});
    Game& g = *b.game;
    g.pointer_down(g.scene_pos + Vec2{360, 150});
    double a = 0.0;
    for (int k = 0; k < 180 * 60; ++k) {
      for (int m = 0; m < 16; ++m) {
        a += 0.011 + 0.004 * std::sin(k * 0.013);
        const double r = 90.0 + 40.0 * std::sin(a * 0.37);
        g.pointer_motion(g.scene_pos + Vec2{360 + r * std::cos(a), 150 + 0.5 * r * std::sin(a)});
      }
      if (k % 240 == 239) {
        g.pointer_up(g.scene_pos + Vec2{360, 150});
        g.pointer_down(g.scene_pos + Vec2{360, 150});
      }
      g.process(1.0 / 60.0 + 0.0011 * ((k * 7) % 5 - 2));
      ++b.bp.frames;
    }
    g._rec_stop(true);
    state.counters["record_bytes"] = double(g.daily_record.size());
  }
}
BENCHMARK(BM_RecordSizeThreeMinutesByHand)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
