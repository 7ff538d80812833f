// Snowfall, refills and avalanches.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_snowfall_tick() {}
void Game::_add_circle(Vec2, double, int) {}
void Game::_update_avalanche(double) {}
void Game::_freeze_puddle(Vec2, double) {}
