// The scene: the game's own picture, the foreground, particles and floating texts.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_make_particles() {}
void Game::_set_tool_fx() {}
void Game::_float_text(Vec2, const std::string&, Color, int) {}
void Game::_draw_background(platform::Canvas&) {}
void Game::_draw_foreground(platform::Canvas&) {}
void Game::_draw_float_texts(platform::Canvas&) {}
void Game::_update_float_texts(double) {}
void Game::_draw_particles(platform::Canvas&) {}
