// Weather, Dave's visits and calls: how the weather changes the snowfall.
#include "sim/events.h"


#include "sim/rules.h"
#include "platform/core/strfmt.h"

namespace game {

using platform::strfmt;


double _weather_mult(const Run& run) {
  if (run.progress.weather == Weather::Blizzard) return 4.0;
  if (run.progress.weather == Weather::Sunny) return 0.0;
  return 1.0;
}

}  // namespace game
