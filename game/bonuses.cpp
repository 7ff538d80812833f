// Special snow notices, the scrub combo, the golden-shovel frenzy and buried hazards.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_update_bonuses(double) {}
void Game::_check_hazards(Vec2, double) {}
void Game::_check_gold_pickup(Vec2, double) {}
