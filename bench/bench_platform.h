// A headless platform for the benchmarks: real Cairo drawing, real files in
// a temporary folder, no sound, no network, a console that stays quiet.
#pragma once

#include <cstdlib>
#include <memory>
#include <string>

#include "game/game.h"
#include "platform/cairo/cairo_canvas.h"
#include "platform/cairo/fonts.h"
#include "platform/core/null_services.h"
#include "platform/system/desktop_device.h"
#include "platform/system/disk_files.h"
#include "platform/system/system_clock.h"

namespace benchsupport {

class QuietConsole : public platform::Console {
 public:
  void print_line(const std::string&) override {}
  void print_error(const std::string&) override {}
  void request_exit(int) override { exit_requested = true; }
  bool exit_requested = false;
};

struct BenchPlatform {
  BenchPlatform() {
    static const bool fonts = platform::register_game_fonts(platform::find_font_dir(""));
    (void)fonts;
    char tmpl[] = "/tmp/quellmark-bench-XXXXXX";
    const char* d = mkdtemp(tmpl);
    files = std::make_unique<platform::DiskFiles>(d ? d : "/tmp");
  }
  platform::SystemClock clock;
  std::unique_ptr<platform::DiskFiles> files;
  platform::NullAudio audio;
  platform::NullHttp http;
  platform::DesktopDevice device;
  platform::CairoGraphics graphics;
  QuietConsole console;
  uint64_t frames = 0;
  platform::Platform platform() {
    return platform::Platform{clock, *files, audio, http, device, graphics, console, frames};
  }
};

struct BenchGame {
  explicit BenchGame(std::vector<std::string> args = {"--fresh"}) : plat(bp.platform()) {
    game = std::make_unique<Game>(plat);
    game->startup(args);
  }
  BenchPlatform bp;
  platform::Platform plat;
  std::unique_ptr<Game> game;
};

// Every foreground figure on at once, with 120 spray particles and 90 flakes.
inline void stage_busy_frame(Game& g) {
  g.run.progress.tool_idx = game::SUN;
  g.run.progress.tool_hp = 0.6;
  g.run.progress.kyle_rank = 1;
  g._set_tool_fx();
  const KyleState states[] = {KyleState::Dig, KyleState::Walk, KyleState::Dig, KyleState::Fire};
  g.run.job.crew.clear();
  for (int k = 0; k < game::MAX_CREW; ++k) {
    CrewMember m;
    m.pos = {60.0 + 50.0 * k, 900.0 - 10.0 * (k % 4)};
    m.state = states[k % 4];
    m.phase = 0.7 * k;
    m.cap = game::CAPS[k % 6];
    if (k % 5 == 0) {
      m.bubble = "I LOVE SNOW";
      m.bubble_t = 2.0;
    }
    g.run.job.crew.push_back(m);
  }
  g.run.job.dave = DaveVisit{};
  g.run.job.dave->pos = {420, 980};
  g.run.job.dave->state = DaveState::Build;
  g.run.job.ball = AvalancheBall{{300, 600}, 1.0, 46.0};
  g.run.job.gold_drop = GoldDrop{};
  g.run.job.gold_drop->pos = {520, 700};
  g.run.carry.digging = true;
  g.run.carry.r_you = 400.0;
  g.run.carry.last_pos = {360, 820};
  g.spray.position = g.run.carry.last_pos;
  g.flakes.settings.amount = 90;
  g.flakes.restart();
  for (int k = 0; k < 120; ++k) {
    g.run.carry.dug_this_frame = 1;
    g._spray_step(1.0 / 60.0);
  }
}

}  // namespace benchsupport
