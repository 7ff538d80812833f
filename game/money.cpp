// Money: the value of snow, prices, the rate meters and the four purchases.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

double Game::_pay() const { return _job().pay * (1.0 + 0.6 * globe); }
double Game::_combo_mult() const { return 1.0; }
double Game::_storm() const { return 1.0; }
double Game::_tool_rate(int) const { return 0.0; }
double Game::_tool_price() const { return 0.0; }
double Game::_repair_price() const { return 0.0; }
double Game::_kyle_price() const { return 0.0; }
double Game::_rank_price() const { return 0.0; }
double Game::_bribe_price() const { return 0.0; }
double Game::_kyle_dps() const { return 0.0; }
double Game::_call_tip() const { return 0.0; }
double Game::_pct() const { return 100.0 * (1.0 - double(snow_left) / double(snow_total)); }
void Game::_update_rates(double) {}
void Game::_buy_tool() {}
void Game::_repair() {}
void Game::_buy_kyle() {}
void Game::_buy_rank() {}
void Game::_buy_bribe() {}
