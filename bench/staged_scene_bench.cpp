// Frame times of scenes staged by the screenshot driver, measured the way the
// browser build measures them in its test (tests/web): the game started with
// the same switches, then for frames 41 to 89 (after the scripted scrub, with
// the event staged, before the capture) the update and the draw of each frame
// into a 720 x 1280 frame. The medians are reported as counters, so the
// desktop and the browser figures of one scene stand side by side.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "bench/bench_platform.h"

namespace {

const std::vector<std::string> kScenes[] = {
    {"--shot-job=0"},
    {"--shot-job=7", "--globe=3", "--shot-tool=8", "--shot-kyles=40", "--shot-rank=4",
     "--shot-event=gold"},
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

static void BM_StagedScene(benchmark::State& state) {
  std::vector<double> update, draw;
  for (auto _ : state) {
    std::vector<std::string> args = kScenes[state.range(0)];
    args.push_back("--shot=/nonexistent/never-written.png");
    benchsupport::BenchGame b(args);
    Game& g = *b.game;
    auto frame = b.bp.graphics.make_surface(720, 1280);
    for (int f = 1; f <= 89; ++f) {
      const auto t0 = std::chrono::steady_clock::now();
      g.process(1.0 / 60.0);
      const double u = ms_since(t0);
      const auto t1 = std::chrono::steady_clock::now();
      g.render(frame->canvas());
      const double d = ms_since(t1);
      if (f > 40) {
        update.push_back(u);
        draw.push_back(d);
      }
    }
  }
  state.counters["update_median_ms"] = median(update);
  state.counters["draw_median_ms"] = median(draw);
  std::vector<double> total(update.size());
  for (size_t i = 0; i < total.size(); ++i) total[i] = update[i] + draw[i];
  state.counters["frame_median_ms"] = median(total);
  state.SetLabel(state.range(0) == 0 ? "job0" : "heavy");
}
BENCHMARK(BM_StagedScene)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);
