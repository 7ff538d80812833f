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

}  // namespace benchsupport
