// The crew of Kyles: the tool they dig with and how deep each dig goes.
#include "sim/crew.h"

#include <algorithm>

#include "sim/rules.h"
#include "platform/core/strfmt.h"

namespace game {

using platform::strfmt;


int _kyle_tool(const Run& run) {
  if (!run.day.daily.empty() && run.day.daily_setup && run.day.daily_setup->kyle_tool) {
    return std::clamp(*run.day.daily_setup->kyle_tool, 0, int(content::TOOLS.size()) - 1);
  }
  return std::max(run.progress.tool_idx - 1, 0);
}

int _kyle_amount(const Run& run) {
  const double power = content::TOOLS[size_t(_kyle_tool(run))].power;
  const double mult = content::KYLE_RANKS[size_t(std::clamp(run.progress.kyle_rank, 0, 4))].mult;
  return std::max(int(power * 0.06 * mult), 1);
}

}  // namespace game
