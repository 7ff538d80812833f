// The frame's step of a job under way.
#pragma once

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

// One frame of delta seconds of the job; true when the job is cleared by it (its end is
// the shell's to show, or the daily run's to finish).
bool _step(Run& run, World& w, double delta);

}  // namespace game
