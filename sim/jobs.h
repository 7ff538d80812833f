// The jobs of a run: which one is played, how hard its globe makes it, its title.
#pragma once

#include <string>

#include "sim/run.h"

namespace game {

const content::JobSpec& _job(const Run& run);
double _globe_hard(const Run& run);
std::string _job_title(const Run& run);

}  // namespace game
