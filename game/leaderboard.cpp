// The leaderboard client: posting scores and showing the boards.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_post_score(const std::string&, double, const std::string&) {}
void Game::_open_leaderboard() {}
bool Game::_net_ok() const { return (!selftest && shot_path.empty()) || api_override; }
