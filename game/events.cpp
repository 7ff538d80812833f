// Weather, Dave's visits and his phone calls.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_update_weather(double) {}
double Game::_weather_mult() const { return 1.0; }
void Game::_update_dave(double) {}
void Game::_update_calls(double) {}
void Game::_answer_call() {}
void Game::_decline_call() {}
