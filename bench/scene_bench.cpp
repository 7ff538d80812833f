// The scene at its busiest: one composed frame with a full crew, Dave, the
// avalanche ball, the golden shovel, the brush and both emitters at their
// caps; and the heaviest redraw of the game's own picture.
#include <benchmark/benchmark.h>

#include "bench/bench_platform.h"
#include "drawing/crude.h"

namespace {

// Every foreground figure on at once, with 120 spray particles and 90 flakes.
void stage_busy_frame(Game& g) {
  g.tool_idx = Game::SUN;
  g.tool_hp = 0.6;
  g.kyle_rank = 1;
  g._set_tool_fx();
  const char* states[] = {"dig", "walk", "dig", "fire"};
  g.crew.clear();
  for (int k = 0; k < Game::MAX_CREW; ++k) {
    CrewMember m;
    m.pos = {60.0 + 50.0 * k, 900.0 - 10.0 * (k % 4)};
    m.state = states[k % 4];
    m.phase = 0.7 * k;
    m.cap = Game::CAPS[k % 6];
    if (k % 5 == 0) {
      m.bubble = "I LOVE SNOW";
      m.bubble_t = 2.0;
    }
    g.crew.push_back(m);
  }
  g.dave = DaveVisit{};
  g.dave->pos = {420, 980};
  g.dave->state = "build";
  g.ball = AvalancheBall{{300, 600}, 1.0, 46.0};
  g.gold_drop = GoldDrop{};
  g.gold_drop->pos = {520, 700};
  g.digging = true;
  g.r_you = 400.0;
  g.last_pos = {360, 820};
  g.spray.position = g.last_pos;
  g.flakes.settings.amount = 90;
  g.flakes.restart();
  for (int k = 0; k < 120; ++k) {
    g.dug_this_frame = 1;
    g._spray_step(1.0 / 60.0);
  }
}

}  // namespace

static void BM_SceneBusyFrame(benchmark::State& state) {
  benchsupport::BenchGame b;
  Game& g = *b.game;
  stage_busy_frame(g);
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
  g.job_idx = 5;
  g.job_seed = 20251229;
  g._start_job(false);
  for (auto& h : g.hazards) h.hit = true;  // every label shown
  for (auto& it : g.items) it.found = true;
  g.bribes = 1;
  auto surface = b.bp.graphics.make_surface(720, 1280);
  for (auto _ : state) {
    crude::boil += 1;  // a redraw comes with a new wobble
    surface->clear();
    g._draw_background(surface->canvas());
  }
  state.counters["rocks"] = double(g.rocks.size());
  state.counters["hatches"] = double(g.hatches.size());
}
BENCHMARK(BM_SceneHeaviestBackground)->Unit(benchmark::kMillisecond);
