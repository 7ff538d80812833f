// The crew of Kyles: walking, digging, chatter and the unseen diggers.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_update_crew(double) {}
int Game::_kyle_tool() const { return std::max(tool_idx - 1, 0); }
int Game::_kyle_amount() const { return 0; }
void Game::_kyle_dig_at(Vec2) {}
