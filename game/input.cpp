// Pointer and text input from the platform, routed to the HUD first and then to the snow.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::pointer_down(Vec2 p) { _on_press(p - scene_pos); }
void Game::pointer_up(Vec2 p) { _on_release(p - scene_pos); }
void Game::pointer_motion(Vec2 p) { _on_motion(p - scene_pos); }
void Game::pointer_wheel(Vec2, double) {}
void Game::text_input(const std::string&) {}
void Game::text_editing(const std::string&) {}
void Game::key_backspace() {}
void Game::key_enter() {}
