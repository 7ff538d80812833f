// Sound players and vibration: playing the synthesised sounds and the scrape loop.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_make_audio() {}
void Game::_sfx(const std::string&) {}
void Game::_buzz(int) {}
void Game::_update_feedback(double delta) { _spray_step(delta); }
