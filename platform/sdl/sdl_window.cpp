// The SDL2 window: opening it, routing its events, drawing into its surface
// through Cairo, pacing frames to the display's refresh, and what a desktop
// window does besides: its icon, fullscreen, its size and its minimum.
#include "platform/sdl/sdl_window.h"

#include <SDL.h>
#include <SDL_syswm.h>
#ifdef __linux__
#include <sys/mman.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace platform {

double fit_scale(double w, double h) {
  return std::max(std::min(w / 720.0, h / 1280.0), 1e-3);
}

namespace {

// SDL falls back on drivers that show nothing when it finds no display: the
// game would then run on unseen. They count only when SDL_VIDEODRIVER names them.
bool shows_anything(const char* driver) {
  const std::string name = driver ? driver : "";
  if (name != "offscreen" && name != "dummy") return true;
  const char* asked = std::getenv("SDL_VIDEODRIVER");
  std::string list = asked ? asked : "";
  for (char& c : list) c = char(std::tolower(static_cast<unsigned char>(c)));
  size_t start = 0;
  while (start <= list.size()) {
    const size_t end = std::min(list.find(',', start), list.size());
    if (list.compare(start, end - start, name) == 0) return true;
    start = end + 1;
  }
  return false;
}

std::string why_no_display() {
  const char* x = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  if ((!x || !*x) && (!wayland || !*wayland)) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
  std::string why;
  if (x && *x) why = std::string("no X server answers on DISPLAY=") + x;
  if (wayland && *wayland) {
    why += why.empty() ? "" : ", ";
    why += std::string("no Wayland compositor answers on WAYLAND_DISPLAY=") + wayland;
  }
  return why;
}

// Maps in a surface's fresh pixels (shared memory, with the X server): the
// kernel does that in one call (Linux 5.14 and later) in about two thirds
// of the time that writing them over, page by page, takes.
void map_in(SDL_Surface* surf) {
#if defined(__linux__) && defined(MADV_POPULATE_WRITE)
  const long page = sysconf(_SC_PAGESIZE);
  if (page > 0) {
    const uintptr_t from = reinterpret_cast<uintptr_t>(surf->pixels) & ~uintptr_t(page - 1);
    const uintptr_t to =
        reinterpret_cast<uintptr_t>(surf->pixels) + size_t(surf->pitch) * size_t(surf->h);
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0) return;
  }
#endif
  SDL_FillRect(surf, nullptr, 0);
}

}  // namespace

std::unique_ptr<SdlWindow> SdlWindow::open(int w, int h) {
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
    std::fprintf(stderr,
                 "quellmark: no display available (%s); run with --headless to play without "
                 "a window\n",
                 SDL_GetError());
    return nullptr;
  }
  if (!shows_anything(SDL_GetCurrentVideoDriver())) {
    SDL_Quit();
    std::fprintf(stderr,
                 "quellmark: no display available (%s); start the game from a desktop session, "
                 "or run it with --headless to play without a window\n",
                 why_no_display().c_str());
    return nullptr;
  }
  if (w <= 0 || h <= 0) {
    SDL_Rect usable{0, 0, 720, 1280};
    SDL_GetDisplayUsableBounds(0, &usable);
    h = std::max(MIN_H, int(usable.h * 0.92));
    w = h * 720 / 1280;
  }
  w = std::max(w, MIN_W);
  h = std::max(h, MIN_H);
  std::unique_ptr<SdlWindow> window(new SdlWindow());
  // Hidden until the game has said how it was left (size, fullscreen), so
  // that it does not jump on the screen.
  window->win_ =
      SDL_CreateWindow("Quellmark", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h,
                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN);
  if (!window->win_) {
    std::fprintf(stderr, "quellmark: could not open a window: %s\n", SDL_GetError());
    return nullptr;
  }
  SDL_SetWindowMinimumSize(window->win_, MIN_W, MIN_H);
  window->watch_covering();
  // Made now rather than at the first draw, and its fresh shared memory
  // mapped in: the caller may have its first frame drawn elsewhere
  // meanwhile, and then only copies it in.
  if (SDL_Surface* surf = SDL_GetWindowSurface(window->win_)) map_in(surf);
  SDL_DisplayMode mode{};
  const int refresh =
      SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0 ? mode.refresh_rate : 60;
  window->frame_interval_ = ticks_per_second() / uint64_t(refresh);
  return window;
}

SdlWindow::~SdlWindow() {
  watch_background(nullptr);
  if (win_) SDL_DestroyWindow(win_);
  SDL_Quit();
}

void SdlWindow::report_viewport(WindowEvents& events) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(win_, &ww, &wh);
  scale_ = fit_scale(ww, wh);
  const SDL_Surface* surf = SDL_GetWindowSurface(win_);
  const double px = scale_ * (surf && ww > 0 ? double(surf->w) / ww : 1.0);
  events.viewport_changed(Vec2{ww / scale_, wh / scale_}, px);
}

int SdlWindow::background_watch(void* self, SDL_Event* e) {
  WindowEvents* events = static_cast<SdlWindow*>(self)->background_events_;
  if (events && e->type == SDL_APP_WILLENTERBACKGROUND) {
    events->lifecycle(Lifecycle::WillEnterBackground);
  }
  return 1;
}

void SdlWindow::watch_background(WindowEvents* events) {
  if (background_events_) SDL_DelEventWatch(background_watch, this);
  background_events_ = events;
  if (events) SDL_AddEventWatch(background_watch, this);
}

bool SdlWindow::poll(WindowEvents& events) {
  bool open = true;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_QUIT:
        events.lifecycle(Lifecycle::QuitRequest);
        open = false;
        break;
      case SDL_WINDOWEVENT:
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) events.lifecycle(Lifecycle::FocusLost);
        if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) events.lifecycle(Lifecycle::Minimised);
        if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) size_changed(events);
        break;
      case SDL_TEXTINPUT:
        events.text_input(e.text.text);
        break;
      case SDL_TEXTEDITING:
        events.text_editing(e.edit.text);
        break;
      case SDL_KEYDOWN:
        route_key(e, events);
        break;
      case SDL_SYSWMEVENT:
        note_covering(e);
        break;
      default:
        route_pointer(e, events);
        break;
    }
  }
  return open;
}

// Backspace and Enter repeat while held, as in any text field; the keys that
// switch something act once per press.
void SdlWindow::route_key(const SDL_Event& e, WindowEvents& events) {
  const SDL_Keycode key = e.key.keysym.sym;
  const bool alt = (e.key.keysym.mod & KMOD_ALT) != 0;
  if (key == SDLK_BACKSPACE) events.key_backspace();
  if (key == SDLK_RETURN || key == SDLK_KP_ENTER) {
    if (!alt || !e.key.repeat) events.key_enter(alt);
  }
  if (e.key.repeat) return;
  if (key == SDLK_ESCAPE) events.key_escape();
  if (key == SDLK_F11) events.key_f11();
  if (key == SDLK_AC_BACK) events.lifecycle(Lifecycle::Back);
}

// A window manager that ignores the size hints, or none at all, may still
// make the window smaller than the layout fits: it is put back at once.
void SdlWindow::size_changed(WindowEvents& events) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(win_, &ww, &wh);
  if (!fullscreen() && (ww < MIN_W || wh < MIN_H)) {
    SDL_SetWindowSize(win_, std::max(ww, MIN_W), std::max(wh, MIN_H));
    SDL_GetWindowSize(win_, &ww, &wh);
  }
  report_viewport(events);
  events.window_changed(fullscreen(), ww, wh);
}

void SdlWindow::route_pointer(const SDL_Event& e, WindowEvents& events) {
  int ww = 0, wh = 0;
  SDL_GetWindowSize(win_, &ww, &wh);
  switch (e.type) {
    case SDL_MOUSEBUTTONDOWN:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        events.pointer_down(to_logical(e.button.x, e.button.y));
      break;
    case SDL_MOUSEBUTTONUP:
      if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT)
        events.pointer_up(to_logical(e.button.x, e.button.y));
      break;
    case SDL_MOUSEMOTION:
      if (e.motion.which != SDL_TOUCH_MOUSEID)
        events.pointer_motion(to_logical(e.motion.x, e.motion.y));
      break;
    case SDL_MOUSEWHEEL: {
      int mx = 0, my = 0;
      SDL_GetMouseState(&mx, &my);
      events.pointer_wheel(to_logical(mx, my), -double(e.wheel.y));
      break;
    }
    case SDL_FINGERDOWN:
      if (!finger_down_) {
        finger_down_ = true;
        finger_ = e.tfinger.fingerId;
        events.pointer_down(to_logical(e.tfinger.x * ww, e.tfinger.y * wh));
      }
      break;
    case SDL_FINGERMOTION:
      if (finger_down_ && e.tfinger.fingerId == finger_)
        events.pointer_motion(to_logical(e.tfinger.x * ww, e.tfinger.y * wh));
      break;
    case SDL_FINGERUP:
      if (finger_down_ && e.tfinger.fingerId == finger_) {
        finger_down_ = false;
        events.pointer_up(to_logical(e.tfinger.x * ww, e.tfinger.y * wh));
      }
      break;
    default:
      break;
  }
}

bool SdlWindow::draw(const std::function<void(cairo_surface_t*)>& draw) {
  SDL_Surface* surf = SDL_GetWindowSurface(win_);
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
  draw(cs);
  cairo_surface_destroy(cs);
  if (!direct) {
    SDL_ConvertPixels(surf->w, surf->h, SDL_PIXELFORMAT_RGB888, staging.data(), surf->w * 4,
                      surf->format->format, surf->pixels, surf->pitch);
  }
  if (SDL_MUSTLOCK(surf)) SDL_UnlockSurface(surf);
  return true;
}

void SdlWindow::present() {
  SDL_UpdateWindowSurface(win_);
}

namespace {

struct PngBytes {
  const unsigned char* at;
  size_t left;
};

cairo_status_t read_png_bytes(void* closure, unsigned char* data, unsigned int length) {
  auto* in = static_cast<PngBytes*>(closure);
  if (length > in->left) return CAIRO_STATUS_READ_ERROR;
  std::copy(in->at, in->at + length, data);
  in->at += length;
  in->left -= length;
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool SdlWindow::set_icon_png(const unsigned char* png, size_t size) {
  PngBytes in{png, size};
  cairo_surface_t* image = cairo_image_surface_create_from_png_stream(read_png_bytes, &in);
  if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(image);
    return false;
  }
  cairo_surface_flush(image);
  const int w = cairo_image_surface_get_width(image);
  const int h = cairo_image_surface_get_height(image);
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_ARGB8888);
  if (!icon) {
    cairo_surface_destroy(image);
    return false;
  }
  // Cairo keeps its colours multiplied by alpha; the window system wants them plain.
  const unsigned char* src = cairo_image_surface_get_data(image);
  const int src_stride = cairo_image_surface_get_stride(image);
  const bool has_alpha = cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32;
  for (int y = 0; y < h; ++y) {
    const auto* from = reinterpret_cast<const uint32_t*>(src + size_t(y) * size_t(src_stride));
    auto* to = reinterpret_cast<uint32_t*>(static_cast<unsigned char*>(icon->pixels) +
                                           size_t(y) * size_t(icon->pitch));
    for (int x = 0; x < w; ++x) {
      const uint32_t p = from[x];
      const uint32_t a = has_alpha ? p >> 24 : 255;
      auto plain = [a](uint32_t c) { return a == 0 ? 0u : std::min(255u, (c * 255 + a / 2) / a); };
      to[x] = (a << 24) | (plain((p >> 16) & 255) << 16) | (plain((p >> 8) & 255) << 8) |
              plain(p & 255);
    }
  }
  cairo_surface_destroy(image);
  SDL_SetWindowIcon(win_, icon);
  SDL_FreeSurface(icon);
  return true;
}

void SdlWindow::show() {
  SDL_ShowWindow(win_);
}

void SdlWindow::set_fullscreen(bool on) {
  SDL_SetWindowFullscreen(win_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

bool SdlWindow::fullscreen() const {
  return (SDL_GetWindowFlags(win_) & SDL_WINDOW_FULLSCREEN) != 0;
}

void SdlWindow::set_size(int w, int h) {
  SDL_Rect usable{0, 0, w, h};
  const int display = std::max(SDL_GetWindowDisplayIndex(win_), 0);
  if (SDL_GetDisplayUsableBounds(display, &usable) != 0) usable = SDL_Rect{0, 0, w, h};
  w = std::max(std::min(w, usable.w), MIN_W);
  h = std::max(std::min(h, usable.h), MIN_H);
  SDL_SetWindowSize(win_, w, h);
  SDL_SetWindowPosition(win_, SDL_WINDOWPOS_CENTERED_DISPLAY(display),
                        SDL_WINDOWPOS_CENTERED_DISPLAY(display));
}

bool SdlWindow::seen() const {
  return !covered_ && (SDL_GetWindowFlags(win_) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) == 0;
}

// X11 tells a window that other windows cover it wholly, when no compositor
// keeps every window's picture apart (with one it never does); SDL passes
// that on only as the window system's own event, once asked for them.
void SdlWindow::watch_covering() {
#ifdef SDL_VIDEO_DRIVER_X11
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(win_, &info) || info.subsystem != SDL_SYSWM_X11) return;
  XWindowAttributes attrs;
  if (!XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attrs)) return;
  XSelectInput(info.info.x11.display, info.info.x11.window,
               attrs.your_event_mask | VisibilityChangeMask);
  SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
#endif
}

void SdlWindow::note_covering(const SDL_Event& e) {
#ifdef SDL_VIDEO_DRIVER_X11
  const SDL_SysWMmsg* msg = e.syswm.msg;
  if (msg && msg->subsystem == SDL_SYSWM_X11 && msg->msg.x11.event.type == VisibilityNotify)
    covered_ = msg->msg.x11.event.xvisibility.state == VisibilityFullyObscured;
#else
  (void)e;
#endif
}

uint64_t SdlWindow::ticks() {
  return SDL_GetPerformanceCounter();
}

uint64_t SdlWindow::ticks_per_second() {
  return SDL_GetPerformanceFrequency();
}

void SdlWindow::wait_for_next_frame(uint64_t frame_start) const {
  const uint64_t spent = ticks() - frame_start;
  if (spent < frame_interval_) {
    SDL_Delay(uint32_t((frame_interval_ - spent) * 1000 / ticks_per_second()));
  }
}

}  // namespace platform
