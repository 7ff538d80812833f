// The start of a daily run, made from its date alone.
#include "sim/run.h"

#include <algorithm>
#include <string>

#include "platform/core/random.h"

namespace game {

// The highest crew rank.
constexpr int TOP_RANK = 4;

uint32_t date_hash(const std::string& date) {
  return platform::hash32(date);
}

content::DailySetup daily_setup_for(const std::string& date) {
  return content::DAILY_SETUPS[date_hash(date) % content::DAILY_SETUPS.size()];
}

Run Run::for_daily(const std::string& date) {
  const content::DailySetup setup = daily_setup_for(date);
  const uint32_t h = date_hash(date);
  Run r;
  r.rand.seed(h);
  Progress& p = r.progress;
  p.job_idx = std::clamp(setup.job, 0, int(content::JOBS.size()) - 1);
  p.tool_idx = std::clamp(setup.tool, 0, int(content::TOOLS.size()) - 1);
  p.kyles = std::clamp(setup.kyles, 0, MAX_KYLES);
  p.kyle_rank = std::clamp(setup.rank, 0, TOP_RANK);
  p.job_seed = h;
  r.day.daily = date;
  r.day.daily_setup = setup;
  r.day.daily_hard = setup.hard > 0.0 ? setup.hard : 1.0;
  return r;
}

}  // namespace game
