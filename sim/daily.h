// A job and a daily run as the rules alone play them: a job's start, a daily run's start
// from its date, the two parts of a frame around the inputs made inside it, and the clear.
#pragma once

#include <string>

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

// The job's own state renewed, its two timers drawn around its generation.
void _start_job(Run& run);
// The daily run of `date` from its start, whatever was played before.
void _start_daily_run(Run& run, const std::string& date);
// Before the inputs made inside a frame of delta seconds: the frame's length, the hand.
void _frame_begins(Run& run, double delta);
// After them: the call's pause, or the job's step (with a lagging brush catching up first).
// True when the frame cleared the job.
bool _frame_rules(Run& run, World& w, double delta);
// What a cleared daily run stops: the snow, the ball, Dave and the phone.
void _finish_daily(Run& run);

}  // namespace game
