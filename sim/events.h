// Weather, Dave's visits and calls: how the weather changes the snowfall.
#pragma once

#include <string>

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

double _weather_mult(const Run& run);

void _update_weather(Run& run, World& w, double delta);
void _update_dave(Run& run, World& w, double delta);
void _update_calls(Run& run, World& w, double delta);
// Answering and declining the phone; false when nothing came of it (no call, or a daily
// run's hand over its limit). top: the outermost input, which the hand limits count.
bool _answer_call(Run& run, World& w, bool top);
bool _decline_call(Run& run, World& w, bool top);

}  // namespace game
