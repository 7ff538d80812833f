// Saving and loading the game, with the offline earnings.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_save_game() {}
bool Game::_load_game() { return false; }
