// Pointer, text and key input from the platform, and the desktop window's
// state. A press goes to the HUD first and reaches the snow only when no
// control took it; while a scrub is under way, release and motion go to the
// scrub first. The HUD works in viewport pixels, the scrub in scene pixels
// (the scene's offset, shake included, removed). Esc, F11 and Alt+Enter mean
// what they mean here; the platform only reports them.
#include <algorithm>

#include "game/game.h"
#include "sim/events.h"
#include "ui/root.h"

void Game::pointer_down(Vec2 p) {
  // A watched run moves by its record alone: the pointer has only the watch's bar.
  if (watching()) {
    _hud_press(p);
    return;
  }
  _rec_flush_motion();
  if (_hud_press(p)) return;
  _on_press(p - scene_pos);
}

void Game::pointer_up(Vec2 p) {
  if (watching()) {
    _hud_release(p);
    return;
  }
  if (run.carry.digging) _on_release(p - scene_pos);
  _hud_release(p);
}

void Game::pointer_motion(Vec2 p) {
  if (watching()) {
    _hud_motion(p);
    return;
  }
  if (run.carry.digging) {
    _on_motion(p - scene_pos);
    return;  // a scrub's motion is never a control's hover or drag
  }
  _hud_motion(p);
}

// dy grows toward the user; the HUD counts notches away from the user.
void Game::pointer_wheel(Vec2 p, double dy) {
  _hud_wheel(p, -dy);
}

void Game::text_input(const std::string& utf8) {
  if (hud) hud->text_input(utf8);
}

void Game::text_editing(const std::string& composition) {
  if (hud) hud->text_editing(composition);
}

void Game::key_backspace() {
  if (hud) hud->key(ui::Key::Backspace);
}

void Game::key_enter(bool with_alt) {
  if (with_alt) {
    _toggle_fullscreen();
    return;
  }
  if (hud) hud->key(ui::Key::Enter);
}

void Game::key_f11() {
  _toggle_fullscreen();
}

namespace {

bool shown(const ui::Widget* w) {
  return w && w->visible();
}

void press(ui::Button* b) {
  if (b) b->activate();
}

}  // namespace

// Esc takes back the topmost panel or overlay, as its own close button would
// (the call panel declines); the ending has no way back but the shake. On the
// plain scene, and over the job-complete panel, it is the MENU button. Every
// step is a press of a control or the decline, so a daily run's record keeps
// it like any other press.
void Game::key_escape() {
  if (!hud) return;
  if (watching()) {
    _leave_watch();
  } else if (shown(board_ui.lb_layer)) {
    press(board_ui.lb_close);
  } else if (shown(feedback_ui.fb_layer)) {
    press(feedback_ui.fb_close);
  } else if (shown(transfer_ui.tr_layer)) {
    press(transfer_ui.tr_close);
  } else if (shown(panels_ui.ring_panel) && run.progress.ringing > 0.0) {
    _decline_call();
  } else if (_ending_visible()) {
    return;
  } else if (shown(panels_ui.menu_layer)) {
    press(panels_ui.menu_close);
  } else if (shown(panels_ui.book_layer)) {
    press(panels_ui.book_close);
  } else {
    press(hud_ui.menu_btn);
  }
}

// The window follows at once (the platform reads the setting after each
// key); the choice is kept with the settings.
void Game::_toggle_fullscreen() {
  fullscreen = !fullscreen;
  _save_game();
}

void Game::window_changed(bool is_fullscreen, int w, int h) {
  fullscreen = is_fullscreen;
  if (!is_fullscreen && w > 0 && h > 0) {
    window_w = w;
    window_h = h;
  }
}
