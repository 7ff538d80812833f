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
#include "tests/support/forged_records.h"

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

// The costliest records a run's rules let through, replayed for two minutes of game time:
// as many strokes as a record may carry in frames of 4 ms and of 64 ms, and bare frames of
// 4 ms, on the days of the largest brush (a dragon and twelve Kyles), of the most Kyles
// (sixteen) and of none. The figure is the replay's processor time per game second, which
// bounds what any record can cost the service per second it claims.
void BM_ReplayCostliestRecord(benchmark::State& state) {
  static const char* const DATES[] = {"2027-01-06", "2027-01-05", "2027-01-11"};
  const std::string date = DATES[state.range(0)];
  const int kind = int(state.range(1));
  const std::string record = kind == 2   ? forged::idle(date, 120.0)
                             : kind == 1 ? forged::costliest(date, 120.0, 0.064)
                                         : forged::costliest(date, 120.0);
  const double frame_s = kind == 1 ? 0.064 : 0.004;
  double cpu = 0.0, game = 0.0;
  for (auto _ : state) {
    const std::clock_t c0 = std::clock();
    const DailyReplay r = replay_daily(date, record);
    cpu += double(std::clock() - c0) / CLOCKS_PER_SEC;
    game += double(r.frames) * frame_s;
  }
  state.counters["cpu_ms_per_game_s"] = 1000.0 * cpu / std::max(game, 1e-9);
  state.counters["game_s"] = game / double(state.iterations());
  state.SetLabel(date + (kind == 2   ? " bare 4 ms frames"
                         : kind == 1 ? " 127 strokes, 64 ms"
                                     : " 7 strokes, 4 ms"));
}
BENCHMARK(BM_ReplayCostliestRecord)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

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
