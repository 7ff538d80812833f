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
  g.tool_idx = Game::SUN;
  g.tool_hp = 0.8;
  g.heat = 0.4;
  g.kyles = 12;
  g.kyle_rank = 2;
  g._set_tool_fx();
  g.crew.clear();
  const char* states[] = {"walk", "dig", "pick", "dig"};
  for (int k = 0; k < Game::MAX_CREW; ++k) {
    CrewMember m;
    m.pos = {70.0 + 48.0 * k, 930.0 - 12.0 * (k % 3)};
    m.state = states[k % 4];
    m.phase = 0.45 * k;
    m.cap = Game::CAPS[k % 6];
    if (k % 4 == 1) {
      m.bubble = "snow again?";
      m.bubble_t = 1.5;
    }
    g.crew.push_back(m);
  }
  g.dave = DaveVisit{};
  g.dave->pos = {560, 990};
  g.dave->state = "build";
  g.ball = AvalancheBall{{260, 640}, -1.0, 44.0};
  g.gold_drop = GoldDrop{};
  g.gold_drop->pos = {480, 720};
  g.digging = true;
  g.last_pos = {360, 840};
  g.spray.position = g.last_pos;
  g.flakes.settings.amount = 90;
  g.flakes.restart();
  for (int k = 0; k < 120; ++k) {
    g.dug_this_frame = 1;
    g._spray_step(1.0 / 60.0);
  }
  g.r_you = 900.0;
  g.r_kyle = 300.0;
  g.r_add = 200.0;
  g.cash = 123456.0;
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
    g.cash += 3.75;
    if (++n % 30 == 0) g.r_you += 1.0;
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
    g.cash += 3.75;
    if (++n % 8 == 0) {
      crude::boil += 1;
      g._hud_wobble();
    }
    g._update_hud();
    g._draw_hud(frame->canvas());
  }
}
BENCHMARK(BM_HudOnly)->Unit(benchmark::kMillisecond);
