// Pointer and text input from the platform. A press goes to the HUD first and
// reaches the snow only when no control took it; while a scrub is under way,
// release and motion go to the scrub first. The HUD works in viewport pixels,
// the scrub in scene pixels (the scene's offset, shake included, removed).
#include <algorithm>

#include "game/game.h"
#include "ui/root.h"

namespace {

// The HUD layer, once it is built; null before (and in builds without it),
// in which case every press reaches the snow.
ui::Root* hud_root(Game& g) { return dynamic_cast<ui::Root*>(g.hud.get()); }

}  // namespace

void Game::pointer_down(Vec2 p) {
  if (ui::Root* root = hud_root(*this); root && root->press(p)) return;
  _on_press(p - scene_pos);
}

void Game::pointer_up(Vec2 p) {
  if (digging) _on_release(p - scene_pos);
  if (ui::Root* root = hud_root(*this)) root->release(p);
}

void Game::pointer_motion(Vec2 p) {
  if (digging) {
    _on_motion(p - scene_pos);
    return;  // a scrub's motion is never a control's hover or drag
  }
  if (ui::Root* root = hud_root(*this)) root->motion(p);
}

// dy grows toward the user; the HUD counts notches away from the user.
void Game::pointer_wheel(Vec2 p, double dy) {
  if (ui::Root* root = hud_root(*this)) root->wheel(p, -dy);
}

void Game::text_input(const std::string& utf8) {
  if (ui::Root* root = hud_root(*this)) root->text_input(utf8);
}

void Game::text_editing(const std::string& composition) {
  if (ui::Root* root = hud_root(*this)) root->text_editing(composition);
}

void Game::key_backspace() {
  if (ui::Root* root = hud_root(*this)) root->key(ui::Key::Backspace);
}

void Game::key_enter() {
  if (ui::Root* root = hud_root(*this)) root->key(ui::Key::Enter);
}
