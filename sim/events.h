// Weather, Dave's visits and calls: how the weather changes the snowfall.
#pragma once

#include <string>

#include "sim/run.h"

namespace game {

double _weather_mult(const Run& run);

}  // namespace game
