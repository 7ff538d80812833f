// Feedback from the menu and the update notice.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_show_update(const std::string&, const std::string&, const std::string&) {}
void Game::_ask_version() {}
