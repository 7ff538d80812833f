// The browser build's program: once the page has loaded the font and the
// saved files (web_runtime.js), builds the browser's services, starts the
// game with the switches the page's address carries and runs it from the
// browser's per-frame callback with each frame's real duration. Mouse and
// touch arrive through emscripten's html5 callbacks as one primary pointer;
// text, keys and the page's lifecycle through the small exports below.
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/openal/openal_audio.h"
#include "platform/record/record.h"
#include "platform/system/system_clock.h"
#include "platform/web/web_canvas.h"
#include "platform/web/web_services.h"

namespace app {
namespace {

using namespace platform;

// clang-format off
// CSS width and height of the canvas and the device pixel ratio; resizes the
// canvas's backing store to match.
EM_JS(void, ql_app_fit, (double* out), { QL.fit(out); });
EM_JS(void, ql_app_origin, (char* out, int cap), { stringToUTF8(location.origin || "", out, cap); });
EM_JS(void, ql_app_frame_done, (double update_ms, double draw_ms), { QL.frameDone(update_ms, draw_ms); });
EM_JS(void, ql_app_resume_audio, (), { QL.resumeAudio(); });
EM_JS(int, ql_app_measure_raster, (), { return QL.measureRaster ? 1 : 0; });
EM_JS(void, ql_app_finish_drawing, (), { QL.finishDrawing(); });
EM_JS(int, ql_app_check_turn, (), { return QL.checkTurn() ? 1 : 0; });
EM_JS(void, ql_app_announce, (const char* text), { QL.announce(UTF8ToString(text)); });
EM_JS(int, ql_app_reduced_motion, (), { return QL.prefersReducedMotion() ? 1 : 0; });
EM_JS(void, ql_app_ask_persistence, (), { QL.askPersistence(); });
// clang-format on

const char* kDataDir = "/data";

double fit_scale(double w, double h) {
  return std::max(std::min(w / 720.0, h / 1280.0), 1e-3);
}

struct WebApp {
  SystemClock clock;
  WebFiles files{kDataDir};
  OpenALAudio audio;
  std::unique_ptr<WebHttp> http;
  WebDevice device;
  std::shared_ptr<TextMetricsCache> metrics = std::make_shared<TextMetricsCache>();
  WebGraphics graphics{metrics};
  WebConsole console;
  uint64_t frames = 0;
  std::unique_ptr<Platform> platform;
  std::unique_ptr<Game> game;
  std::unique_ptr<WebCanvas> screen;

  double css_w = 0, css_h = 0, ratio = 0;
  double scale = 1.0;  // CSS pixels per logical pixel
  double last_ms = -1.0;
  bool pointer_down = false;  // the mouse's left button, or the primary touch
  long finger = -1;
  bool audio_resumed = false;
  bool measure_raster = ql_app_measure_raster() != 0;
  int turn_frames = 0;  // frames drawn under the turn-the-phone card
  bool persistence_asked = false;
  std::string announced;  // the toast last told to screen readers

  Vec2 to_logical(double css_x, double css_y) const { return Vec2{css_x / scale, css_y / scale}; }

  void fit() {
    double v[3] = {0, 0, 1};
    ql_app_fit(v);
    if (v[0] == css_w && v[1] == css_h && v[2] == ratio) return;
    css_w = std::max(v[0], 1.0);
    css_h = std::max(v[1], 1.0);
    ratio = v[2] > 0 ? v[2] : 1.0;
    scale = fit_scale(css_w, css_h);
    // The game draws in the canvas's own pixels, at its pixel scale.
    if (!screen) screen = std::make_unique<WebCanvas>(1, Affine{}, metrics);
    if (game) game->set_viewport(logical_size(), pixel_scale());
  }
  Vec2 logical_size() const { return Vec2{css_w / scale, css_h / scale}; }
  double pixel_scale() const { return ratio * scale; }  // canvas pixels per logical pixel
};

WebApp* web = nullptr;

// Browsers keep audio suspended until the page is touched; the first press
// (inside its own event handler, as they require) lets it start.
void wake_audio() {
  if (web->audio_resumed) return;
  web->audio_resumed = true;
  ql_app_resume_audio();
}

// The toast's text, once per toast, for screen readers (the page's polite live region).
void announce_toast(WebApp& a) {
  const bool up = a.game->hud_ui.toast_panel && a.game->hud_ui.toast_panel->visible() &&
                  a.game->hud_ui.toast_lbl;
  const std::string text = up ? a.game->hud_ui.toast_lbl->text() : std::string();
  if (text == a.announced) return;
  a.announced = text;
  if (!text.empty()) ql_app_announce(text.c_str());
}

// Once the player has something to lose (the first job is done), the browser
// is asked to keep the saves even when it runs short of space.
void ask_persistence_once(WebApp& a) {
  if (a.persistence_asked || !a.game->_writes_files()) return;
  if (a.game->run.progress.job_idx == 0 && a.game->run.career.globe == 0 &&
      !a.game->run.job.job_done)
    return;
  a.persistence_asked = true;
  ql_app_ask_persistence();
}

// A phone held sideways shows the card that asks for portrait, and the game
// waits under it: a few frames are drawn at the new size (the HUD's texts
// are made over the first of them), then none until the phone is upright
// again. Any scrub under way ends, and the game is saved.
bool paused_by_turn(WebApp& a) {
  constexpr int FRAMES_UNDER_CARD = 3;
  if (!ql_app_check_turn()) {
    a.turn_frames = 0;
    return false;
  }
  a.last_ms = -1.0;
  if (a.turn_frames == 0) {
    if (a.finger >= 0 || a.pointer_down) {
      a.finger = -1;
      a.pointer_down = false;
      a.game->pointer_up(Vec2{-1.0, -1.0});
    }
    a.game->lifecycle(Lifecycle::FocusLost);
  }
  if (a.turn_frames < FRAMES_UNDER_CARD) {
    ++a.turn_frames;
    a.game->render(*a.screen);
  }
  return true;
}

EM_BOOL on_frame(double now_ms, void*) {
  if (!web || !web->game) return EM_FALSE;
  WebApp& a = *web;
  // A game that ended at start-up (another tab holds the save) shows nothing.
  if (a.console.exit_requested) return EM_FALSE;
  a.fit();
  if (paused_by_turn(a)) return EM_TRUE;
  // A hidden tab gets no frames; coming back must not arrive as one huge step.
  const double delta = a.last_ms < 0 ? 1.0 / 60.0 : std::min((now_ms - a.last_ms) / 1000.0, 0.25);
  a.last_ms = now_ms;
  const double start = emscripten_get_now();
  a.http->poll();
  a.game->process(std::max(delta, 0.0));
  ++a.frames;
  const double drawn = emscripten_get_now();
  a.game->render(*a.screen);
  // For measuring only: make the browser rasterise now instead of after the callback.
  if (a.measure_raster) ql_app_finish_drawing();
  ql_app_frame_done(drawn - start, emscripten_get_now() - drawn);
  announce_toast(a);
  ask_persistence_once(a);
  return a.console.exit_requested ? EM_FALSE : EM_TRUE;
}

EM_BOOL on_mouse(int type, const EmscriptenMouseEvent* e, void*) {
  if (!web || !web->game || web->finger >= 0) return EM_FALSE;
  WebApp& a = *web;
  // The canvas fills the page from its top-left corner, so page and canvas
  // coordinates agree; releases and moves are watched on the whole document.
  const Vec2 p = a.to_logical(e->clientX, e->clientY);
  switch (type) {
    case EMSCRIPTEN_EVENT_MOUSEDOWN:
      if (e->button != 0) return EM_FALSE;
      wake_audio();
      a.pointer_down = true;
      a.game->pointer_down(p);
      return EM_TRUE;
    case EMSCRIPTEN_EVENT_MOUSEUP:
      if (e->button != 0 || !a.pointer_down) return EM_FALSE;
      a.pointer_down = false;
      a.game->pointer_up(p);
      return EM_TRUE;
    case EMSCRIPTEN_EVENT_MOUSEMOVE:
      a.game->pointer_motion(p);
      return EM_FALSE;
    default:
      return EM_FALSE;
  }
}

EM_BOOL on_wheel(int, const EmscriptenWheelEvent* e, void*) {
  if (!web || !web->game) return EM_FALSE;
  // Pixels, lines or pages: about one step per notch of a wheel.
  const double per_step = e->deltaMode == DOM_DELTA_PIXEL  ? 100.0
                          : e->deltaMode == DOM_DELTA_LINE ? 3.0
                                                           : 1.0;
  web->game->pointer_wheel(web->to_logical(e->mouse.clientX, e->mouse.clientY),
                           e->deltaY / per_step);
  return EM_TRUE;
}

// Only the first finger steers, as on the desktop; returning true keeps the
// browser from scrolling, zooming or making mouse events of the touch.
EM_BOOL on_touch(int type, const EmscriptenTouchEvent* e, void*) {
  if (!web || !web->game) return EM_TRUE;
  WebApp& a = *web;
  for (int i = 0; i < e->numTouches; ++i) {
    const EmscriptenTouchPoint& t = e->touches[i];
    if (!t.isChanged) continue;
    const Vec2 p = a.to_logical(t.clientX, t.clientY);
    if (type == EMSCRIPTEN_EVENT_TOUCHSTART && a.finger < 0) {
      wake_audio();
      a.finger = t.identifier;
      a.game->pointer_down(p);
    } else if (t.identifier == a.finger) {
      if (type == EMSCRIPTEN_EVENT_TOUCHMOVE) {
        a.game->pointer_motion(p);
      } else if (type == EMSCRIPTEN_EVENT_TOUCHEND || type == EMSCRIPTEN_EVENT_TOUCHCANCEL) {
        a.finger = -1;
        a.game->pointer_up(p);
      }
    }
  }
  return EM_TRUE;
}

std::vector<std::string> split_lines(const char* joined) {
  std::vector<std::string> out;
  std::string cur;
  for (const char* c = joined; c && *c; ++c) {
    if (*c == '\n') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(*c);
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace
}  // namespace app

using app::web;

extern "C" {

// Called by the page once the font is ready and the data folder is loaded;
// `args` holds the game's switches, one a line.
EMSCRIPTEN_KEEPALIVE void ql_web_start(const char* args) {
  using namespace app;
  using namespace platform;
  if (web) return;
  web = new WebApp();
  char origin[512] = {};
  ql_app_origin(origin, int(sizeof origin));
  web->http = std::make_unique<WebHttp>(origin);
  web->platform =
      std::make_unique<Platform>(Platform{web->clock, web->files, web->audio, *web->http,
                                          web->device, web->graphics, web->console, web->frames});
  web->game = std::make_unique<Game>(*web->platform);
  web->fit();
  web->game->viewport = Vec2{};  // force the first layout at start-up
  web->game->set_viewport(web->logical_size(), web->pixel_scale());
  const bool had_save = web->files.exists(Game::SAVE_PATH);
  web->game->startup(split_lines(args));
  // A new game is saved as it starts: a page left in its first seconds comes
  // back as that game. It takes calm motion from the browser's reduced-motion
  // setting; the player's own choice is saved and wins from then on.
  if (!had_save && web->game->_writes_files() && !web->console.exit_requested) {
    if (ql_app_reduced_motion()) {
      web->game->calm_on = true;
      web->game->_apply_settings();
    }
    web->game->_save_game();
  }

  const char* canvas = "#canvas";
  emscripten_set_mousedown_callback(canvas, nullptr, EM_FALSE, on_mouse);
  emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, on_mouse);
  emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, on_mouse);
  emscripten_set_wheel_callback(canvas, nullptr, EM_FALSE, on_wheel);
  emscripten_set_touchstart_callback(canvas, nullptr, EM_FALSE, on_touch);
  emscripten_set_touchmove_callback(canvas, nullptr, EM_FALSE, on_touch);
  emscripten_set_touchend_callback(canvas, nullptr, EM_FALSE, on_touch);
  emscripten_set_touchcancel_callback(canvas, nullptr, EM_FALSE, on_touch);
  emscripten_request_animation_frame_loop(on_frame, nullptr);
}

EMSCRIPTEN_KEEPALIVE void ql_web_text(const char* utf8) {
  if (web && web->game && utf8) web->game->text_input(utf8);
}

EMSCRIPTEN_KEEPALIVE void ql_web_editing(const char* utf8) {
  if (web && web->game && utf8) web->game->text_editing(utf8);
}

// 1 backspace, 2 enter, 3 escape.
EMSCRIPTEN_KEEPALIVE void ql_web_key(int key) {
  if (!web || !web->game) return;
  if (key == 1) web->game->key_backspace();
  if (key == 2) web->game->key_enter();
  if (key == 3) web->game->key_escape();
}

// The browser is back on the network.
EMSCRIPTEN_KEEPALIVE void ql_web_network_back() {
  if (web && web->game) web->game->network_back();
}

// 0 focus lost, 1 hidden, 2 the page is going away.
EMSCRIPTEN_KEEPALIVE void ql_web_lifecycle(int what) {
  if (!web || !web->game) return;
  const Lifecycle l = what == 0   ? Lifecycle::FocusLost
                      : what == 1 ? Lifecycle::Minimised
                                  : Lifecycle::QuitRequest;
  web->game->lifecycle(l);
}

// What the page's tests read: the player's cash, whether the game took this
// device for a phone (touch mode), and the last daily run's record.
EMSCRIPTEN_KEEPALIVE double ql_web_cash() {
  return web && web->game ? web->game->run.progress.cash : -1.0;
}
EMSCRIPTEN_KEEPALIVE double ql_web_seed() {
  return web && web->game ? double(web->game->run.progress.job_seed) : -1.0;
}
EMSCRIPTEN_KEEPALIVE int ql_web_touch_mode() {
  return web && web->game && web->game->world.touch ? 1 : 0;
}
// Whether calm motion is on, the menu is open, and where the purchase bar's
// bottom edge lies in CSS pixels from the page's top.
EMSCRIPTEN_KEEPALIVE int ql_web_calm() {
  return web && web->game && web->game->_calm() ? 1 : 0;
}
EMSCRIPTEN_KEEPALIVE int ql_web_menu_open() {
  return web && web->game && web->game->panels_ui.menu_layer &&
                 web->game->panels_ui.menu_layer->visible()
             ? 1
             : 0;
}
EMSCRIPTEN_KEEPALIVE double ql_web_bar_bottom() {
  if (!web || !web->game || !web->game->hud_ui.bar) return -1.0;
  const ui::Widget& bar = *web->game->hud_ui.bar;
  return (bar.position().y + bar.size().y) * web->scale;
}
// The record of the last cleared daily run, as the post sends it (base64), so
// a test can have the service check a run played here.
EMSCRIPTEN_KEEPALIVE const char* ql_web_daily_record() {
  static std::string text;
  text = web && web->game ? platform::base64_encode(web->game->daily_record) : std::string();
  return text.c_str();
}
// MOVE MY GAME as the page's tests drive it: what 0 gets a code for this game, 1 brings
// the game waiting under code here (and puts it in place once its save loads).
EMSCRIPTEN_KEEPALIVE void ql_web_move(int what, const char* code) {
  if (!web || !web->game) return;
  Game& g = *web->game;
  g.move_exits = false;
  g.move_out_switch = what == 0;
  g.move_in_switch = what == 1 && code ? code : "";
  g._open_transfer();
  g._start_move_switches();
}
// What a moved game is: its globe, job, tool, crew and cash (as --move-out prints it).
EMSCRIPTEN_KEEPALIVE const char* ql_web_move_summary() {
  static std::string text;
  text = web && web->game ? web->game->_move_summary() : std::string();
  return text.c_str();
}
// What the panel says: "" while a request is under way, "CODE <code>" when it shows one,
// "CLOSED" once it has closed (a game moved here), else its words.
EMSCRIPTEN_KEEPALIVE const char* ql_web_move_said() {
  static std::string text;
  text.clear();
  if (!web || !web->game || !web->game->transfer_ui.tr_layer) return text.c_str();
  const Game& g = *web->game;
  if (g.transfer_http != 0) return text.c_str();
  if (!g.transfer_ui.tr_layer->visible()) {
    text = "CLOSED";
  } else if (g.transfer_ui.tr_code->visible()) {
    text = "CODE " + g.transfer_ui.tr_code->text();
  } else {
    text = g.transfer_ui.tr_msg->text();
  }
  return text.c_str();
}
}

int main() {
  EM_ASM({ QL.boot(); });
  return 0;
}
