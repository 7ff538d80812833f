// The jobs of a run: which one is played, how hard its globe makes it, its title.
#include "sim/jobs.h"

#include <algorithm>
#include <string>

#include "platform/core/strfmt.h"

namespace game {

using platform::strfmt;

const content::JobSpec& _job(const Run& run) {
  return content::JOBS[size_t(std::clamp(run.progress.job_idx, 0, 7))];
}

double _globe_hard(const Run& run) {
  return (1.0 + 0.4 * std::min(run.career.globe, HARDEST_GLOBE)) * run.day.daily_hard;
}

std::string _job_title(const Run& run) {
  const std::string title(_job(run).title);
  if (run.career.globe > 0) return strfmt("Globe %d: %s", run.career.globe + 1, title.c_str());
  return title;
}

}  // namespace game
