// Pointer and text input from the platform. A press goes to the HUD first and
// reaches the snow only when no control took it; while a scrub is under way,
// release and motion go to the scrub first. The HUD works in viewport pixels,
// the scrub in scene pixels (the scene's offset, shake included, removed).
#include <algorithm>

#include "game/game.h"
#include "ui/root.h"

void Game::pointer_down(Vec2 p) {
  _rec_flush_motion();
  if (_hud_press(p)) return;
  _on_press(p - scene_pos);
}

void Game::pointer_up(Vec2 p) {
  if (digging) _on_release(p - scene_pos);
  _hud_release(p);
}

void Game::pointer_motion(Vec2 p) {
  if (digging) {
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

void Game::key_enter() {
  if (hud) hud->key(ui::Key::Enter);
}
