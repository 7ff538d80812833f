// The frame's step of a job under way, in its fixed order: the clocks, the weather, the
// snowfall, the bonuses, the rates, the crew, Dave, the avalanche, the finds and the calls.
#include "sim/step.h"

#include "sim/bonuses.h"
#include "sim/crew.h"
#include "sim/events.h"
#include "sim/jobs.h"
#include "sim/money.h"
#include "sim/scrub.h"
#include "sim/snowfall.h"

namespace game {

bool _step(Run& run, World& w, double delta) {
  run.job.job_time += delta;
  run.progress.total_time += delta;
  _update_weather(run, w, delta);
  run.carry.fall_accum += _job(run).snowfall * _storm(run) * _globe_hard(run) * _weather_mult(run) *
                          delta / (1.0 + 0.6 * run.progress.bribes);
  while (run.carry.fall_accum >= 1.0) {
    run.carry.fall_accum -= 1.0;
    _snowfall_tick(run, w);
  }
  _update_bonuses(run, w, delta);
  _update_rates(run, delta);
  _update_crew(run, w, delta);
  _update_dave(run, w, delta);
  _update_avalanche(run, w, delta);
  run.carry.item_timer -= delta;
  if (run.carry.item_timer <= 0.0) {
    run.carry.item_timer = 0.2;
    _check_items(run, w);
  }
  _update_calls(run, w, delta);
  return !run.job.job_done &&
         1.0 - double(run.job.grid.snow_left) / double(run.job.grid.snow_total) >= DONE_AT;
}

}  // namespace game
