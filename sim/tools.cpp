// Tools: the tool in effect, its reach, and what a broken or cooling tool says.
#include "sim/tools.h"

#include <algorithm>
#include <string>

#include "sim/rules.h"
#include "platform/core/strfmt.h"

namespace game {

using platform::strfmt;


int _eff_tool(const Run& run) {
  if (run.progress.tool_hp <= 0.0 || run.progress.sun_cool > 0.0 || run.progress.dragon_break > 0.0)
    return 0;
  return run.progress.tool_idx;
}

double _radius(const Run& run) {
  return content::TOOLS[size_t(_eff_tool(run))].radius;
}

// Why the held tool is not in effect, in the words the HUD and the brush show.
std::string _tool_down(const Run& run) {
  if (run.progress.tool_idx == 0) return "";
  if (run.progress.tool_hp <= 0.0) return "BROKEN";
  if (run.progress.sun_cool > 0.0)
    return platform::strfmt("COOLING %ds", int(std::ceil(run.progress.sun_cool)));
  if (run.progress.dragon_break > 0.0)
    return platform::strfmt("ON BREAK %ds", int(std::ceil(run.progress.dragon_break)));
  return "";
}

}  // namespace game
