// Money, times and clocks as the game writes them.
#pragma once

#include <string>

#include "sim/run.h"

namespace game {

std::string _fmt(double v);
std::string _fmt_secs(double s);
std::string _fmt_time(double s);
std::string _fmt_clock(double s);

}  // namespace game
