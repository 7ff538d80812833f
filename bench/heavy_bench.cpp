// The frame budget on the heaviest scene the game shows: job 7 of globe 3
// with the Sun held, 40 Kyles (12 on screen), a blizzard, a frenzy, the
// avalanche ball, Dave building, the golden shovel and the player scrubbing,
// under the whole HUD. Staged on a fixed seed.
//
// This machine's speed drifts twofold from minute to minute, so every frame
// is set against a floor timed right after it in the same run: copying the
// frame's pixels three times, once per full-frame layer (background, snow,
// the frame itself). floor_ratio is the median frame over the median floor.
//
//   BM_HeavyFrame/W/H   update + draw of each frame, as a window runs them
//   BM_HeavyRedraw/W/H  the same for frames that redraw the background
//   BM_HeavyStep        the update alone, as the headless loop runs it
//   BM_HeavyBackground  its background alone, straight, in bands, or ahead
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/compose.h"
#include "bench/bench_platform.h"
#include "platform/cairo/cairo_canvas.h"
#include "platform/cairo/draw_list.h"
#include "sim/grid.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

double quantile(std::vector<double> v, double q) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const size_t k = std::min(v.size() - 1, size_t(std::floor(q * double(v.size() - 1) + 0.5)));
  return v[k];
}

class HeavyScene {
 public:
  HeavyScene() {
    Game& g = *b_.game;
    g.run.rand.seed(0x4865617679ULL);
    g.run.progress.job_idx = 7;
    g.run.career.globe = 3;
    g.run.progress.tool_idx = game::SUN;
    g.run.progress.kyles = game::MAX_KYLES;
    g.run.progress.kyle_rank = 3;
    g.run.progress.job_seed = 20261230u;
    g._start_job(false);
    g.toast_queue.clear();
    g.toast_time = 0.0;
    g._hide_toast();
    g.run.progress.cash = 5.0e9;
    g.run.progress.weather_cd = 0.0;  // a blizzard at the first frame (no bribes: never sunny)
    snow0_ = g.run.job.grid.snow;
    left0_ = g.run.job.grid.snow_left;
    g.pointer_down(brush_at(0) + g.base_pos);
    // The crew walks in and gets to work before anything is timed.
    for (int k = 0; k < 360; ++k) {
      keep_heavy();
      step();
    }
  }

  Game& game() { return *b_.game; }

  // Pins what would otherwise pass: the weather, the frenzy, Dave at his
  // snowman, the ball, the shovel and the snow itself. Not timed.
  void keep_heavy() {
    Game& g = *b_.game;
    if (g.run.progress.weather == Weather::Blizzard) g.run.carry.weather_t = 8.0;
    g.run.job.frenzy = std::max(g.run.job.frenzy, 4.0);
    g.run.progress.heat = 0.0;
    g.run.progress.tool_hp = std::max(g.run.progress.tool_hp, 0.5);
    g.run.job.call_timer = 1e9;
    g.run.progress.ringing = 0.0;
    g.run.job.dave_timer = 1e9;
    if (!g.run.job.dave || g.run.job.dave->state != DaveState::Build) {
      DaveVisit v;
      v.pos = {230, _surface_at(g.run, 230) + 60};
      v.target = v.pos;
      v.state = DaveState::Build;
      v.exit = -40.0;
      g.run.job.dave = v;
    }
    g.run.job.dave->t = 0.0;
    if (!g.run.job.ball)
      g.run.job.ball =
          AvalancheBall{{g.run.job.grid.peak_x, g.run.job.grid.top_y + 30.0}, 1.0, 54.0};
    // Out of the brush's reach, so it is never picked up.
    if (!g.run.job.gold_drop)
      g.run.job.gold_drop = GoldDrop{{70, _surface_at(g.run, 70) - 20.0}, 0.0, 0.0};
    g.run.job.gold_drop->t = 0.0;
    g.run.job.gold_drop->land = g.run.job.gold_drop->pos.y;
    if (++frames_ % 30 == 0 || g.run.job.job_done) refill();
  }

  // One frame's input and update.
  void step() {
    Game& g = *b_.game;
    g.pointer_motion(brush_at(frames_) + g.base_pos);
    g.process(1.0 / 60.0);
    ++b_.bp.frames;
  }

 private:
  // The brush sweeps the right-hand slopes, far from the shovel on the left.
  static Vec2 brush_at(long n) {
    const double t = double(n) / 60.0;
    return {510.0 + 110.0 * std::sin(2.1 * t), 900.0 + 90.0 * std::sin(1.3 * t + 0.5)};
  }

  // The mountain as it was staged, so the scrubbing never runs out of snow.
  void refill() {
    Game& g = *b_.game;
    if (g.run.job.job_done) {
      g.run.job.job_done = false;
      g._hide_done_panel();
    }
    g.run.job.grid.snow = snow0_;
    g.run.job.grid.snow_left = left0_;
    g._repaint_all();
  }

  benchsupport::BenchGame b_;
  std::vector<int32_t> snow0_;
  int64_t left0_ = 0;
  long frames_ = 0;
};

// The frame's pixels copied three times.
class Floor {
 public:
  explicit Floor(size_t bytes) : a_(bytes, 1), b_(bytes, 2), c_(bytes, 3), d_(bytes, 4) {}
  double time_ms() {
    const auto t0 = Clock::now();
    std::memcpy(b_.data(), a_.data(), a_.size());
    std::memcpy(c_.data(), b_.data(), a_.size());
    std::memcpy(d_.data(), c_.data(), a_.size());
    benchmark::DoNotOptimize(d_.data());
    benchmark::ClobberMemory();
    return ms_since(t0);
  }

 private:
  std::vector<unsigned char> a_, b_, c_, d_;
};

void report(benchmark::State& state, const std::vector<double>& frame,
            const std::vector<double>& floor, const std::vector<double>& update,
            const std::vector<double>& draw) {
  const double median = quantile(frame, 0.5);
  const double floor_median = quantile(floor, 0.5);
  state.counters["median_ms"] = median;
  state.counters["p99_ms"] = quantile(frame, 0.99);
  state.counters["floor_ms"] = floor_median;
  state.counters["floor_ratio"] = floor_median > 0.0 ? median / floor_median : 0.0;
  state.counters["p99_ratio"] = floor_median > 0.0 ? quantile(frame, 0.99) / floor_median : 0.0;
  state.counters["update_ms"] = quantile(update, 0.5);
  state.counters["draw_ms"] = quantile(draw, 0.5);
}

// Frames per benchmark iteration: enough for a p99 in one go. Each frame
// is timed on its own; the benchmark's clock runs only while frames run.
constexpr int BATCH = 300;

void heavy_frames(benchmark::State& state, bool redraw_every_frame) {
  const int w = int(state.range(0)), h = int(state.range(1));
  HeavyScene scene;
  Game& g = scene.game();
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
  g.set_viewport(g.viewport, std::min(w / double(game::VW), h / double(game::VH)));
  app::compose_frame(g, target);
  Floor floor(size_t(w) * size_t(h) * 4u);
  std::vector<double> frame, floors, update, draw;
  for (auto _ : state) {
    for (int k = 0; k < BATCH; ++k) {
      state.PauseTiming();
      scene.keep_heavy();
      // A due wobble tick: the update redraws the toast portrait, the draw the background.
      if (redraw_every_frame) g.boil_timer = 0.125;
      state.ResumeTiming();
      const auto t0 = Clock::now();
      scene.step();
      const double u = ms_since(t0);
      const auto t1 = Clock::now();
      app::compose_frame(g, target);
      const double d = ms_since(t1);
      state.PauseTiming();
      frame.push_back(u + d);
      update.push_back(u);
      draw.push_back(d);
      floors.push_back(floor.time_ms());
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(int64_t(frame.size()));
  report(state, frame, floors, update, draw);
  cairo_surface_destroy(target);
}

}  // namespace

static void BM_HeavyFrame(benchmark::State& state) {
  heavy_frames(state, false);
}
BENCHMARK(BM_HeavyFrame)
    ->Args({720, 1280})
    ->Args({1080, 1920})
    ->Args({1440, 2560})
    ->Unit(benchmark::kMillisecond);

static void BM_HeavyRedraw(benchmark::State& state) {
  heavy_frames(state, true);
}
BENCHMARK(BM_HeavyRedraw)
    ->Args({720, 1280})
    ->Args({1080, 1920})
    ->Args({1440, 2560})
    ->Unit(benchmark::kMillisecond);

// The heavy scene's background alone at 720x1280: drawn straight into its
// surface (0), kept in a list and painted in eight bands in turn on this
// thread (1: what sharing it out costs), or drawn ahead on the drawing
// threads and waited for (2).
static void BM_HeavyBackground(benchmark::State& state) {
  HeavyScene scene;
  Game& g = scene.game();
  cairo_surface_t* target = cairo_image_surface_create(CAIRO_FORMAT_RGB24, game::VW, game::VH);
  g.set_viewport(g.viewport, 1.0);
  app::compose_frame(g, target);
  auto* bg = dynamic_cast<platform::CairoSurface*>(g.bg.get());
  auto paint = [&](platform::Canvas& c) {
    c.reset_transform();
    c.clear(g._sky_color());
    c.set_base_origin(g.bg_origin, g.pixel_scale);
    c.reset_transform();
    g._draw_background(c, true);
    c.set_base_origin({0, 0}, 1.0);
    c.reset_transform();
  };
  const int mode = int(state.range(0));
  for (auto _ : state) {
    if (mode == 0) {
      paint(bg->canvas());
    } else if (mode == 1) {
      platform::DrawList list(*platform::TextEngine::shared());
      paint(list);
      bg->flush();
      const int h = bg->height();
      for (int k = 0; k < 8; ++k) {
        list.paint_band(bg->data(), CAIRO_FORMAT_ARGB32, bg->width(), h, bg->stride(), h * k / 8,
                        h * (k + 1) / 8);
      }
      bg->mark_dirty();
    } else {
      bg->draw_ahead(paint);
      bg->settle();
    }
  }
  cairo_surface_destroy(target);
}
BENCHMARK(BM_HeavyBackground)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

static void BM_HeavyStep(benchmark::State& state) {
  HeavyScene scene;
  scene.game().frames_shown = false;  // as the headless loop runs it
  std::vector<double> step;
  for (auto _ : state) {
    for (int k = 0; k < BATCH; ++k) {
      state.PauseTiming();
      scene.keep_heavy();
      state.ResumeTiming();
      const auto t0 = Clock::now();
      scene.step();
      step.push_back(ms_since(t0));
    }
  }
  state.SetItemsProcessed(int64_t(step.size()));
  state.counters["median_ms"] = quantile(step, 0.5);
  state.counters["p99_ms"] = quantile(step, 0.99);
}
BENCHMARK(BM_HeavyStep)->Unit(benchmark::kMillisecond);
