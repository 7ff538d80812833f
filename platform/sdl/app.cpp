// The main loop on SDL2: the window (or none, headless), pointer, text and
// lifecycle events handed to the game, frame composition through Cairo into
// the window surface, and pacing to the display's refresh.
#include "platform/sdl/app.h"

#include <SDL.h>
#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

#include "game/game.h"
#include "platform/cairo/cairo_canvas.h"
#include "platform/cairo/fonts.h"
#include "platform/core/null_services.h"
#include "platform/openal/openal_audio.h"
#include "platform/sdl/compose.h"
#include "platform/system/curl_http.h"
#include "platform/system/desktop_device.h"
#include "platform/system/disk_files.h"
#include "platform/system/system_clock.h"

namespace platform {

namespace {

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

long whole(const std::string& s) {
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') break;
    v = v * 10 + (c - '0');
    if (v > 100000000L) break;
  }
  return v;
}

// Scale from logical pixels to window units: the 720 x 1280 canvas fits
// inside the window and the extra room goes to one side.
double fit_scale(double w, double h) {
  return std::max(std::min(w / 720.0, h / 1280.0), 1e-3);
}

struct Services {
  SystemClock clock;
  DiskFiles files;
  std::unique_ptr<AudioOut> audio;
  std::unique_ptr<Http> http;
  DesktopDevice device{QUELLMARK_PLAY_TAG != 0, false};
  std::shared_ptr<TextEngine> text = std::make_shared<TextEngine>();
  CairoGraphics graphics{text};
  StdConsole console;
  uint64_t frames = 0;
  Platform platform() {
    return Platform{clock, files, *audio, *http, device, graphics, console, frames};
  }
};

int run_headless(const AppOptions& opt, Services& svc) {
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
  while (!svc.console.exit_requested) {
    if (opt.max_frames >= 0 && long(svc.frames) >= opt.max_frames) break;
    svc.http->poll();
    game.process(1.0 / 60.0);
    ++svc.frames;
  }
  return svc.console.exit_status;
}

struct Window {
  SDL_Window* win = nullptr;
  double scale = 1.0;  // window units per logical pixel
  Vec2 to_logical(double x, double y) const { return Vec2{x / scale, y / scale}; }
};

Game* g_game_for_filter = nullptr;

// The OS may give no time after it announces the move to the background, so
// the save happens inside the event watch, before the event is queued.
int lifecycle_watch(void*, SDL_Event* e) {
  if (g_game_for_filter && e->type == SDL_APP_WILLENTERBACKGROUND) {
    g_game_for_filter->lifecycle(Lifecycle::WillEnterBackground);
  }
  return 1;
}

// The game draws at the window surface's own resolution, which is larger
// than the window's size on a high-DPI display.
void update_viewport(Window& w, Game& game) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(w.win, &ww, &wh);
  w.scale = fit_scale(ww, wh);
  const SDL_Surface* surf = SDL_GetWindowSurface(w.win);
  const double px = w.scale * (surf && ww > 0 ? double(surf->w) / ww : 1.0);
  game.set_viewport(Vec2{ww / w.scale, wh / w.scale}, px);
}

// Draws the frame into the window surface; false when there is none.
bool draw_to_window(Window& w, Game& game) {
  SDL_Surface* surf = SDL_GetWindowSurface(w.win);
  if (!surf) return false;
  const bool direct = surf->format->format == SDL_PIXELFORMAT_ARGB8888 ||
                      surf->format->format == SDL_PIXELFORMAT_RGB888;
  if (SDL_MUSTLOCK(surf)) SDL_LockSurface(surf);
  cairo_surface_t* cs = nullptr;
  std::vector<uint32_t> staging;
  if (direct) {
    cs = cairo_image_surface_create_for_data(static_cast<unsigned char*>(surf->pixels),
                                             CAIRO_FORMAT_RGB24, surf->w, surf->h, surf->pitch);
  } else {
    staging.resize(size_t(surf->w) * size_t(surf->h));
    cs = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(staging.data()),
                                             CAIRO_FORMAT_RGB24, surf->w, surf->h, surf->w * 4);
  }
  compose_frame(game, cs);
  cairo_surface_destroy(cs);
  if (!direct) {
    SDL_ConvertPixels(surf->w, surf->h, SDL_PIXELFORMAT_RGB888, staging.data(), surf->w * 4,
                      surf->format->format, surf->pixels, surf->pitch);
  }
  if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
  return true;
}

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

// Touch arrives as the primary pointer only; mouse events that SDL synthesises
// from touches are dropped, so a tap is handled once.
struct PointerRouter {
  bool finger_down = false;
  SDL_FingerID finger = 0;

  void handle(const SDL_Event& e, Window& w, Game& game) {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(w.win, &ww, &wh);
    switch (e.type) {
      case SDL_MOUSEBUTTONDOWN:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
          game.pointer_down(w.to_logical(e.button.x, e.button.y));
        break;
      case SDL_MOUSEBUTTONUP:
        if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
          game.pointer_up(w.to_logical(e.button.x, e.button.y));
        break;
      case SDL_MOUSEMOTION:
        if (e.motion.which != SDL_TOUCH_MOUSEID)
          game.pointer_motion(w.to_logical(e.motion.x, e.motion.y));
        break;
      case SDL_MOUSEWHEEL: {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        game.pointer_wheel(w.to_logical(mx, my), -double(e.wheel.y));
        break;
      }
      case SDL_FINGERDOWN:
        if (!finger_down) {
          finger_down = true;
          finger = e.tfinger.fingerId;
          game.pointer_down(w.to_logical(e.tfinger.x * ww, e.tfinger.y * wh));
        }
        break;
      case SDL_FINGERMOTION:
        if (finger_down && e.tfinger.fingerId == finger)
          game.pointer_motion(w.to_logical(e.tfinger.x * ww, e.tfinger.y * wh));
        break;
      case SDL_FINGERUP:
        if (finger_down && e.tfinger.fingerId == finger) {
          finger_down = false;
          game.pointer_up(w.to_logical(e.tfinger.x * ww, e.tfinger.y * wh));
        }
        break;
      default:
        break;
    }
  }
};

int run_window(const AppOptions& opt, Services& svc) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr,
                 "quellmark: no display available (%s); run with --headless to play without "
                 "a window\n",
                 SDL_GetError());
    return 1;
  }
  int w = opt.window_w, h = opt.window_h;
  if (w <= 0 || h <= 0) {
    SDL_Rect usable{0, 0, 720, 1280};
    SDL_GetDisplayUsableBounds(0, &usable);
    h = std::max(480, int(usable.h * 0.92));
    w = h * 720 / 1280;
  }
  Window win;
  win.win = SDL_CreateWindow("Quellmark", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                             SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
  if (!win.win) {
    std::fprintf(stderr, "quellmark: could not open a window: %s\n", SDL_GetError());
    SDL_Quit();
    return 1;
  }
  svc.audio = std::make_unique<OpenALAudio>();
  svc.http = std::make_unique<CurlHttp>();
  Platform plat = svc.platform();
  int exit_status = 0;
  {
    Game game(plat);
    update_viewport(win, game);
    game.viewport = Vec2{};  // force the first layout at start-up
    update_viewport(win, game);
    game.startup(opt.game_args);
    g_game_for_filter = &game;
    SDL_AddEventWatch(lifecycle_watch, nullptr);
    PointerRouter pointer;
    SDL_DisplayMode mode{};
    const int refresh =
        SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
    const uint64_t freq = SDL_GetPerformanceFrequency();
    const uint64_t interval = freq / uint64_t(refresh);
    uint64_t last = SDL_GetPerformanceCounter();
    FrameLog log;
    bool running = true;
    while (running && !svc.console.exit_requested) {
      SDL_Event e;
      while (SDL_PollEvent(&e)) {
        switch (e.type) {
          case SDL_QUIT:
            game.lifecycle(Lifecycle::QuitRequest);
            running = false;
            break;
          case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) game.lifecycle(Lifecycle::FocusLost);
            if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) game.lifecycle(Lifecycle::Minimised);
            if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) update_viewport(win, game);
            break;
          case SDL_TEXTINPUT:
            game.text_input(e.text.text);
            break;
          case SDL_TEXTEDITING:
            game.text_editing(e.edit.text);
            break;
          case SDL_KEYDOWN:
            if (e.key.keysym.sym == SDLK_BACKSPACE) game.key_backspace();
            if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER)
              game.key_enter();
            if (e.key.keysym.sym == SDLK_AC_BACK) game.lifecycle(Lifecycle::Back);
            break;
          default:
            pointer.handle(e, win, game);
            break;
        }
      }
      if (!running) break;
      const uint64_t now = SDL_GetPerformanceCounter();
      // A stall (a dragged window, a breakpoint) must not arrive as one huge step.
      const double delta = std::min(double(now - last) / double(freq), 0.25);
      last = now;
      svc.http->poll();
      game.process(delta);
      ++svc.frames;
      const uint64_t updated = SDL_GetPerformanceCounter();
      const bool drawn = draw_to_window(win, game);
      const uint64_t drew = SDL_GetPerformanceCounter();
      if (drawn) SDL_UpdateWindowSurface(win.win);
      if (log.on()) {
        const double ms = 1000.0 / double(freq);
        log.write(svc.frames, double(updated - now) * ms, double(drew - updated) * ms,
                  double(SDL_GetPerformanceCounter() - drew) * ms);
      }
      if (opt.max_frames >= 0 && long(svc.frames) >= opt.max_frames) break;
      const uint64_t spent = SDL_GetPerformanceCounter() - now;
      if (spent < interval) SDL_Delay(uint32_t((interval - spent) * 1000 / freq));
    }
    SDL_DelEventWatch(lifecycle_watch, nullptr);
    g_game_for_filter = nullptr;
    exit_status = svc.console.exit_status;
  }
  SDL_DestroyWindow(win.win);
  SDL_Quit();
  return exit_status;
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
    } else {
      opt.game_args.push_back(a);
    }
  }
  return opt;
}

int run_app(const AppOptions& options) {
  // Fonts must be known to fontconfig before the first Pango font map exists.
  const std::string font_dir = find_font_dir(options.exe_path);
  if (font_dir.empty() || !register_game_fonts(font_dir)) {
    std::fprintf(stderr, "quellmark: the game's font was not found; text falls back\n");
  }
  Services svc;
  return options.headless ? run_headless(options, svc) : run_window(options, svc);
}

}  // namespace platform
