// A frame as the player sees it at the busiest: the whole HUD with a Dave
// toast up, its cash and rates changing every frame, over a scene with a full
// crew, Dave, the avalanche ball, the golden shovel, the brush, 120 spray
// particles and 90 flakes, composed into a 720 x 1280 surface. Also the HUD
// alone, to tell its share.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "drawing/crude.h"

namespace {

void stage(Game& g) {
  benchsupport::stage_busy_frame(g);
  g.run.progress.kyles = 12;
  g.run.carry.r_you = 900.0;
  g.run.carry.r_kyle = 300.0;
  g.run.carry.r_add = 200.0;
  g.run.progress.cash = 123456.0;
  g.toast_queue.clear();
  g._show_toast("DAVE: Hey pal, quick one. Is the snow supposed to come back like that?");
}

}  // namespace

static void BM_HudFullFrame(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  stage(g);
  auto frame = b.bp.graphics.make_surface(720, 1280);
  g._update_hud();
  g.render(frame->canvas());  // the background as between wobble ticks
  int64_t n = 0;
  for (auto _ : state) {
    // Scrubbing pays every frame and the meters move twice a second; the
    // wobble ticks every eighth frame and redraws the portrait.
    g.run.progress.cash += 3.75;
    if (++n % 30 == 0) g.run.carry.r_you += 1.0;
    if (n % 8 == 0) {
      crude::boil += 1;
      g._hud_wobble();
    }
    g._update_hud();
    g.render(frame->canvas());
  }
  state.counters["spray"] = double(g.spray.particles.size());
  state.counters["flakes"] = double(g.flakes.particles.size());
}
BENCHMARK(BM_HudFullFrame)->Unit(benchmark::kMillisecond);

static void BM_HudOnly(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  stage(g);
  auto frame = b.bp.graphics.make_surface(720, 1280);
  g._update_hud();
  g._draw_hud(frame->canvas());
  int64_t n = 0;
  for (auto _ : state) {
    g.run.progress.cash += 3.75;
    if (++n % 8 == 0) {
      crude::boil += 1;
      g._hud_wobble();
    }
    g._update_hud();
    g._draw_hud(frame->canvas());
  }
}
BENCHMARK(BM_HudOnly)->Unit(benchmark::kMillisecond);
