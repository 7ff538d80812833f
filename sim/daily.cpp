// A job and a daily run as the rules alone play them, in the order the shell's frame
// plays them too.
#include "sim/daily.h"

#include "sim/grid.h"
#include "sim/hand.h"
#include "sim/step.h"

namespace game {

void _start_job(Run& run) {
  run.job = Job{};
  // The two timers are drawn around the generation, in this order.
  run.job.dave_timer = run.rand.uniform(45.0, 75.0);
  _generate(run);
  run.job.drop_timer = run.rand.uniform(30.0, 50.0);
}

void _start_daily_run(Run& run, const std::string& date) {
  run = Run::for_daily(date);
  _start_job(run);
}

void _frame_begins(Run& run, double delta) {
  run.carry.frame_delta = delta;
  if (_hand_bound(run)) _hand_refill(run, delta);
}

bool _frame_rules(Run& run, World& w, double delta) {
  if (run.progress.on_call > 0.0) {
    run.progress.on_call -= delta;
    return false;
  }
  if (run.job.job_done) return false;
  if (_hand_bound(run) && _hand_catch_up(run, w)) w.fx.spray(run.carry.last_pos);
  return _step(run, w, delta);
}

void _finish_daily(Run& run) {
  run.job.job_done = true;
  run.carry.digging = false;
  run.job.ball.reset();
  run.job.dave.reset();
  run.job.aval_warn = 0.0;
  run.progress.ringing = 0.0;
}

}  // namespace game
