// The daily mountain: the shared run of the day, its bests and the daily file.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_load_daily_info() {}
void Game::_save_daily_info() {}
void Game::_start_daily() {}
void Game::_finish_daily() {}
void Game::_end_daily() {}
std::string Game::_today() { return daily_force_date.empty() ? plat.clock.today_local() : daily_force_date; }
