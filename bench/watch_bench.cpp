// Watching a kept run at 8x: each frame plays about eight frames of the record through the
// replay's player on the shell's run, applies what they asked of the scene and draws the
// frame, as a window does (the self-test bot's run of 2025-01-03).
//
//   BM_WatchFrame/S   update and draw of one frame watched at S times the run's speed
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "game/replay.h"

namespace {

constexpr const char* DATE = "2025-01-03";

const std::string& bot_raw() {
  static const std::string raw = unpack_record(play_bot_daily(DATE).record).value_or("");
  return raw;
}

void BM_WatchFrame(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  auto frame = b.bp.graphics.make_surface(720, 1280);
  const auto start = [&] {
    g._start_watch(bot_raw(), std::string("daily:") + DATE, 1, "Vessik", 60.0);
    g._set_watch_speed(double(state.range(0)));
  };
  start();
  for (auto _ : state) {
    if (!g.watching() || g.watch->over()) {
      state.PauseTiming();
      start();
      state.ResumeTiming();
    }
    g.process(1.0 / 60.0);
    ++b.bp.frames;
    g.render(frame->canvas());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WatchFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
