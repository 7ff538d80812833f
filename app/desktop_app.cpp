// The desktop game's main loop: the services built over SDL2, Cairo, OpenAL
// Soft and libcurl, the window's events handed to the game, each frame
// composed through Cairo into the window's surface, and the headless loop
// that screenshots and tests run. A window run starts the game and draws its
// first frame on a helper thread while SDL opens the window.
#include "app/desktop_app.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <latch>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <memory>
#include <thread>

#include "app/compose.h"
#include "app/icon.h"
#include "game/game.h"
#include "platform/cairo/cairo_canvas.h"
#include "platform/cairo/fonts.h"
#include "platform/core/null_services.h"
#include "platform/openal/openal_audio.h"
#include "platform/sdl/sdl_window.h"
#include "platform/system/curl_http.h"
#include "platform/system/desktop_device.h"
#include "platform/system/disk_files.h"
#include "platform/system/system_clock.h"

namespace app {

namespace {

using namespace platform;

class StdConsole final : public Console {
 public:
  void print_line(const std::string& line) override {
    std::fputs(line.c_str(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
  }
  void print_error(const std::string& line) override {
    std::fputs(line.c_str(), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
  }
  void request_exit(int status) override {
    if (!exit_requested) exit_status = status;
    exit_requested = true;
  }
  bool exit_requested = false;
  int exit_status = 0;
};

constexpr const char* USAGE =
    "Usage: quellmark [OPTION]... [--] [SWITCH]...\n"
    "Rub the snow off the mountain before it falls back. Without options the game\n"
    "opens a window and loads the saved game.\n"
    "\n"
    "Options:\n"
    "  --headless         no window and no audio device; frames of exactly 1/60 s,\n"
    "                     drawn only when a screenshot is taken\n"
    "  --window=WxH       window size in pixels (headless: the viewport size)\n"
    "  --frames=N         stop after N frames (for tests)\n"
    "  --help             print this and exit\n"
    "  --version          print the version and exit\n"
    "  --                 everything after it goes to the game\n"
    "\n"
    "Game switches, for development (an ordinary start passes none):\n"
    "  --selftest         the game plays itself through every job (no save is read,\n"
    "                     no pointer input)\n"
    "  --selftest-save    saves and the daily file are written during a self-test,\n"
    "                     with a line after each save\n"
    "  --fresh            no save is loaded; a new game starts\n"
    "  --shot=PATH        screenshot run: writes one PNG to PATH and exits\n"
    "  --shot-job=N       job index 0-7 of the new game\n"
    "  --shot-tool=N      tool index 0-8 of the new game\n"
    "  --shot-kyles=N     Kyles hired, set after start-up (negative values are ignored)\n"
    "  --shot-event=NAME  the scene a screenshot run stages\n"
    "  --globe=N          globe counter of the new game\n"
    "  --shot-rank=N      Kyle rank 0-4 of the new game\n"
    "  --touch            touch mode: the brush sits above the finger\n"
    "  --api=URL          the score service's base address (also allows the network\n"
    "                     in developer modes)\n"
    "  --daily            start today's daily mountain after start-up\n"
    "  --daily-date=YYYY-MM-DD  the same, for the given date\n"
    "  --seed=N           seeds the game-wide generator with N\n"
    "  --patterns         PATTERNS on for this run (marks on gold, yellow and ice snow)\n"
    "  --calm             CALM MOTION on for this run (no shake, outlines held still)\n"
    "  --move-out         MOVE MY GAME: gets a code for this game, prints it and exits\n"
    "  --move-in=CODE     MOVE MY GAME: brings here the game waiting under CODE and exits\n"
    "  --watch=daily:YYYY-MM-DD:RANK  watch that kept run from the score service\n"
    "                     (own:YYYY-MM-DD: the player's own kept run of that date)\n"
    "  --watch-speed=N    watch at 1, 2, 4 or 8 times the run's speed\n"
    "Unknown arguments are ignored.\n"
    "\n"
    "Keys: F11 or Alt+Enter switches fullscreen; Esc closes the topmost panel or,\n"
    "with none open, opens the menu.\n"
    "Saves live in ~/.local/share/quellmark/ (QUELLMARK_DATA_DIR names another folder).\n";

long whole(const std::string& s) {
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > 100000000L) break;
  }
  return v;
}

// Fonts must be known to fontconfig before the first Pango font map exists.
void register_fonts(const std::string& exe_path) {
  const std::string font_dir = find_font_dir(exe_path);
  if (font_dir.empty() || !register_game_fonts(font_dir)) {
    std::fprintf(stderr, "quellmark: the game's font was not found; text falls back\n");
  }
}

struct Services {
  SystemClock clock;
  DiskFiles files;
  std::unique_ptr<AudioOut> audio;
  std::unique_ptr<Http> http;
  DesktopDevice device{QUELLMARK_PLAY_TAG != 0, false};
  std::unique_ptr<CairoGraphics> graphics;  // once the fonts are registered
  StdConsole console;
  uint64_t frames = 0;
  void make_graphics(const std::string& exe_path) {
    register_fonts(exe_path);
    graphics = std::make_unique<CairoGraphics>(std::make_shared<TextEngine>());
  }
  // The same, with the fonts registered on the thread returned: the game can
  // be built and started meanwhile, and its first text waits for them.
  std::thread make_graphics_beside(const std::string& exe_path) {
    auto text = std::make_shared<TextEngine>(TextEngine::OpenLater{});
    graphics = std::make_unique<CairoGraphics>(text);
    return std::thread([text, exe_path] {
      register_fonts(exe_path);
      text->open();
    });
  }
  Platform platform() {
    return Platform{clock, files, *audio, *http, device, *graphics, console, frames};
  }
};

// glibc hands each large block (a picture, a frame) its own mapping until one
// is freed, and from then on takes them from its heaps, trimming them back
// past twice that size. Start-up draws its first frame on several threads
// at once, where each mapping made and unmapped stalls all of them (and the
// window's thread too); so the threshold starts where glibc would raise it
// to anyway, at its largest.
void take_large_blocks_from_the_heap() {
#ifdef __GLIBC__
  constexpr int kLargest = 32 << 20;
  mallopt(M_MMAP_THRESHOLD, kLargest);
  mallopt(M_TRIM_THRESHOLD, 2 * kLargest);
#endif
}

double ms_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t).count();
}

int run_headless(const AppOptions& opt, Services& svc) {
  svc.make_graphics(opt.exe_path);
  svc.audio = std::make_unique<NullAudio>();
  svc.http = std::make_unique<CurlHttp>();
  Platform plat = svc.platform();
  Game game(plat);
  game.frames_shown = false;
  {
    // Screenshots come out at the size asked for, drawn at its resolution.
    const Vec2 size{opt.window_w > 0 ? double(opt.window_w) : 720.0,
                    opt.window_h > 0 ? double(opt.window_h) : 1280.0};
    const double s = fit_scale(size.x, size.y);
    game.viewport = size / s;
    game.pixel_scale = s;
  }
  game.startup(opt.game_args);
  // While a score post is on its way or waits to be sent again, frames keep
  // to real time: the game's clock then agrees with the service's and the
  // network's, so neither a reply nor a Retry-After is outrun.
  auto due = std::chrono::steady_clock::now();
  while (!svc.console.exit_requested) {
    if (opt.max_frames >= 0 && long(svc.frames) >= opt.max_frames) break;
    svc.http->poll();
    game.process(1.0 / 60.0);
    ++svc.frames;
    if (game.awaits_score_post()) {
      due += std::chrono::microseconds(16667);
      std::this_thread::sleep_until(due);
    } else {
      due = std::chrono::steady_clock::now();
    }
  }
  return svc.console.exit_status;
}

// The window's events, as the game takes them. After a key the window
// follows the game's fullscreen setting at once, so that an event later in
// the same batch already sees the window as the game wants it.
class GameEvents final : public WindowEvents {
 public:
  GameEvents(Game& game, SdlWindow& window) : game_(game), window_(window) {}
  void pointer_down(Vec2 pos) override { game_.pointer_down(pos); }
  void pointer_up(Vec2 pos) override { game_.pointer_up(pos); }
  void pointer_motion(Vec2 pos) override { game_.pointer_motion(pos); }
  void pointer_wheel(Vec2 pos, double dy) override { game_.pointer_wheel(pos, dy); }
  void text_input(const char* utf8) override { game_.text_input(utf8); }
  void text_editing(const char* utf8) override { game_.text_editing(utf8); }
  void key_backspace() override { game_.key_backspace(); }
  void key_enter(bool with_alt) override {
    game_.key_enter(with_alt);
    follow_fullscreen();
  }
  void key_escape() override { game_.key_escape(); }
  void key_f11() override {
    game_.key_f11();
    follow_fullscreen();
  }
  void window_changed(bool fullscreen, int w, int h) override {
    game_.window_changed(fullscreen, w, h);
  }
  void lifecycle(Lifecycle what) override { game_.lifecycle(what); }
  void viewport_changed(Vec2 logical_size, double pixel_scale) override {
    game_.set_viewport(logical_size, pixel_scale);
  }
  void follow_fullscreen() {
    if (window_.fullscreen() != game_.fullscreen) window_.set_fullscreen(game_.fullscreen);
  }

 private:
  Game& game_;
  SdlWindow& window_;
};

// QUELLMARK_FRAME_LOG=FILE: one line per frame shown in a window, with the
// milliseconds spent updating, drawing and presenting it and the wall-clock
// time (Unix milliseconds) when it was on its way to the screen.
class FrameLog {
 public:
  FrameLog() {
    const char* path = std::getenv("QUELLMARK_FRAME_LOG");
    if (!path || !*path) return;
    file_ = std::fopen(path, "w");
    if (!file_) {
      std::fprintf(stderr, "quellmark: cannot write the frame log %s\n", path);
      return;
    }
    std::fputs("# frame update_ms draw_ms present_ms shown_unix_ms\n", file_);
  }
  ~FrameLog() {
    if (file_) std::fclose(file_);
  }
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  bool on() const { return file_ != nullptr; }
  void write(uint64_t frame, double update_ms, double draw_ms, double present_ms) {
    if (!file_) return;
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const double shown = double(now.tv_sec) * 1000.0 + double(now.tv_nsec) / 1.0e6;
    std::fprintf(file_, "%llu %.3f %.3f %.3f %.3f\n", static_cast<unsigned long long>(frame),
                 update_ms, draw_ms, present_ms, shown);
    // Often enough that a log survives a crash, rarely enough to cost nothing.
    if (frame <= 1 || frame % 60 == 0) std::fflush(file_);
  }

 private:
  FILE* file_ = nullptr;
};

// SDL takes about as long to start and open the window as the game takes to
// start and draw its first frame, so the two happen side by side: a helper
// thread builds the game and, when the window's size is known beforehand,
// starts the game and draws its first frame off screen. Two more threads
// register the fonts and open the sound device meanwhile, which the game
// needs only later. The game is handed over when the threads are joined,
// before the main thread touches it, so only one thread ever uses it at a
// time. Without a display in sight (no DISPLAY, WAYLAND_DISPLAY or
// SDL_VIDEODRIVER) the game is built but not started, so a run that ends for
// want of a window leaves the data folder alone.
class EarlyStart {
 public:
  EarlyStart(const AppOptions& opt, Services& svc) : opt_(opt), svc_(svc) {
    size_known_ = opt.window_w > 0 && opt.window_h > 0 && display_expected();
    // Made before any thread starts: it sets the sound libraries' environment.
    auto audio = std::make_unique<OpenALAudio>(OpenALAudio::OpenLater{});
    fonts_ = svc.make_graphics_beside(opt.exe_path);
    audio_ = std::thread([device = audio.get()] { device->open(); });
    svc.audio = std::move(audio);
    helper_ = std::thread([this] { prepare(); });
  }
  ~EarlyStart() {
    services_made();
    join();
    if (frame_) cairo_surface_destroy(frame_);
  }
  EarlyStart(const EarlyStart&) = delete;
  EarlyStart& operator=(const EarlyStart&) = delete;

  // The main thread has made the services the helper does not (the
  // network); the helper waits for them before it builds the game.
  void services_made() {
    if (signalled_) return;
    signalled_ = true;
    services_ready_.count_down();
  }
  // Waits for the helper and the threads beside it; from then on the game is
  // the caller's.
  void join() {
    for (std::thread* t : {&helper_, &audio_, &fonts_}) {
      if (t->joinable()) t->join();
    }
  }

  Game& game() { return *game_; }
  bool started() const { return started_; }
  // The first frame, processed and drawn for the expected size (null if not).
  cairo_surface_t* frame() const { return frame_; }
  double update_ms() const { return update_ms_; }
  double draw_ms() const { return draw_ms_; }

 private:
  static bool display_expected() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER"}) {
      const char* v = std::getenv(name);
      if (v && *v) return true;
    }
    return false;
  }

  void prepare() {
    services_ready_.wait();
    if (!svc_.audio || !svc_.http) return;
    plat_ = std::make_unique<Platform>(svc_.platform());
    game_ = std::make_unique<Game>(*plat_);
    if (!size_known_) return;
    // What the window will report for this size, unless the display scales it.
    const double s = fit_scale(opt_.window_w, opt_.window_h);
    game_->viewport = Vec2{opt_.window_w / s, opt_.window_h / s};
    game_->pixel_scale = s;
    game_->startup(opt_.game_args);
    const auto started = std::chrono::steady_clock::now();
    started_ = true;
    if (svc_.console.exit_requested) return;
    const auto t0 = std::chrono::steady_clock::now();
    svc_.http->poll();
    game_->process(ms_since(started) / 1000.0);
    ++svc_.frames;
    update_ms_ = ms_since(t0);
    const auto t1 = std::chrono::steady_clock::now();
    frame_ = cairo_image_surface_create(CAIRO_FORMAT_RGB24, opt_.window_w, opt_.window_h);
    if (cairo_surface_status(frame_) == CAIRO_STATUS_SUCCESS) {
      compose_frame(*game_, frame_);
    } else {
      cairo_surface_destroy(frame_);
      frame_ = nullptr;
    }
    draw_ms_ = ms_since(t1);
  }

  const AppOptions& opt_;
  Services& svc_;
  bool size_known_ = false;
  std::latch services_ready_{1};
  bool signalled_ = false;  // main thread only
  std::thread fonts_;
  std::thread audio_;
  std::thread helper_;
  std::unique_ptr<Platform> plat_;
  std::unique_ptr<Game> game_;
  bool started_ = false;
  cairo_surface_t* frame_ = nullptr;
  double update_ms_ = 0.0;
  double draw_ms_ = 0.0;
};

// Copies the helper's first frame into the window surface; false when the
// surface came out another size than the frame was drawn for.
bool copy_frame(cairo_surface_t* ready, cairo_surface_t* target) {
  if (cairo_image_surface_get_width(ready) != cairo_image_surface_get_width(target) ||
      cairo_image_surface_get_height(ready) != cairo_image_surface_get_height(target)) {
    return false;
  }
  cairo_t* cr = cairo_create(target);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_surface(cr, ready, 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_flush(target);
  return true;
}

int run_window(const AppOptions& opt, Services& svc) {
  std::unique_ptr<SdlWindow> window;
  EarlyStart early(opt, svc);
  // The network library loads once the first frame is up; the version question waits for it.
  auto curl = std::make_unique<CurlHttp>(CurlHttp::Loading::Later);
  CurlHttp& network = *curl;
  svc.http = std::move(curl);
  early.services_made();
  window = SdlWindow::open(opt.window_w, opt.window_h);
  if (!window) return 1;
  window->set_icon_png(ICON_PNG, ICON_PNG_SIZE);  // while the helper may still be drawing
  early.join();
  Game& game = early.game();
  GameEvents events(game, *window);
  const Vec2 expected_viewport = game.viewport;
  const double expected_scale = game.pixel_scale;
  window->report_viewport(events);
  if (!early.started()) {
    game.viewport = Vec2{};  // force the first layout at start-up
    window->report_viewport(events);
    game.startup(opt.game_args);
  }
  // The window as it was left, unless the command line gives a size.
  if (opt.window_w <= 0 && opt.window_h <= 0 && game.window_w > 0 && game.window_h > 0)
    window->set_size(game.window_w, game.window_h);
  window->show();
  events.follow_fullscreen();
  window->watch_background(&events);
  const uint64_t freq = SdlWindow::ticks_per_second();
  FrameLog log;
  bool more = true;
  if (early.frame() && !svc.console.exit_requested) {
    // Frame 1 was processed on the helper; a viewport other than the one it
    // was drawn for (a scaling display) has it drawn again.
    const bool fits = game.viewport == expected_viewport && game.pixel_scale == expected_scale;
    const uint64_t start = SdlWindow::ticks();
    const bool drawn = window->seen() && window->draw([&](cairo_surface_t* cs) {
      if (!fits || !copy_frame(early.frame(), cs)) compose_frame(game, cs);
    });
    const uint64_t drew = SdlWindow::ticks();
    if (drawn) window->present();
    network.start_loading();
    if (log.on() && drawn) {
      const double ms = 1000.0 / double(freq);
      log.write(svc.frames, early.update_ms(), early.draw_ms() + double(drew - start) * ms,
                double(SdlWindow::ticks() - drew) * ms);
    }
    more = opt.max_frames < 0 || long(svc.frames) < opt.max_frames;
  }
  uint64_t last = SdlWindow::ticks();
  while (more && !svc.console.exit_requested) {
    if (!window->poll(events)) break;
    const uint64_t now = SdlWindow::ticks();
    // A stall (a dragged window, a breakpoint) must not arrive as one huge step.
    const double delta = std::min(double(now - last) / double(freq), 0.25);
    last = now;
    svc.http->poll();
    // Minimised or hidden, the game goes on but nothing is drawn, not even
    // the HUD's texts.
    const bool seen = window->seen();
    game.frames_shown = seen;
    game.process(delta);
    ++svc.frames;
    const uint64_t updated = SdlWindow::ticks();
    const bool drawn = seen && window->draw([&](cairo_surface_t* cs) { compose_frame(game, cs); });
    const uint64_t drew = SdlWindow::ticks();
    if (drawn) window->present();
    network.start_loading();
    if (log.on() && drawn) {
      const double ms = 1000.0 / double(freq);
      log.write(svc.frames, double(updated - now) * ms, double(drew - updated) * ms,
                double(SdlWindow::ticks() - drew) * ms);
    }
    if (opt.max_frames >= 0 && long(svc.frames) >= opt.max_frames) break;
    window->wait_for_next_frame(now);
  }
  window->watch_background(nullptr);
  return svc.console.exit_status;
}

}  // namespace

AppOptions parse_app_options(int argc, char** argv) {
  AppOptions opt;
  opt.exe_path = argc > 0 && argv[0] ? argv[0] : "";
  bool rest_to_game = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i] ? argv[i] : "";
    if (rest_to_game) {
      opt.game_args.push_back(a);
    } else if (a == "--") {
      rest_to_game = true;
    } else if (a == "--headless") {
      opt.headless = true;
    } else if (a.rfind("--window=", 0) == 0) {
      const std::string v = a.substr(9);
      const size_t x = v.find('x');
      if (x != std::string::npos) {
        opt.window_w = int(whole(v.substr(0, x)));
        opt.window_h = int(whole(v.substr(x + 1)));
      }
    } else if (a.rfind("--frames=", 0) == 0) {
      opt.max_frames = whole(a.substr(9));
    } else if (a == "--help") {
      opt.help = true;
    } else if (a == "--version") {
      opt.version = true;
    } else {
      opt.game_args.push_back(a);
    }
  }
  return opt;
}

int run_app(const AppOptions& options) {
  if (options.help || options.version) {
    std::fputs(options.help ? USAGE : (std::string("quellmark ") + Game::VERSION + "\n").c_str(),
               stdout);
    return 0;
  }
  take_large_blocks_from_the_heap();  // before any thread starts
  Services svc;
  return options.headless ? run_headless(options, svc) : run_window(options, svc);
}

}  // namespace app
