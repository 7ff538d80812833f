// Tool wear, breakage, repair and the quirks of the five odd tools.
#include <algorithm>
#include <cmath>

#include "game/game.h"
#include "platform/core/strfmt.h"

int Game::_eff_tool() const {
  if (tool_hp <= 0.0 || sun_cool > 0.0 || dragon_break > 0.0) return 0;
  return tool_idx;
}
double Game::_radius() const { return content::TOOLS[size_t(_eff_tool())].radius; }
// Why the held tool is not in effect, in the words the HUD and the brush show.
std::string Game::_tool_down() const {
  if (tool_idx == 0) return "";
  if (tool_hp <= 0.0) return "BROKEN";
  if (sun_cool > 0.0) return platform::strfmt("COOLING %ds", int(std::ceil(sun_cool)));
  if (dragon_break > 0.0) return platform::strfmt("ON BREAK %ds", int(std::ceil(dragon_break)));
  return "";
}
void Game::_wear(double) {}
void Game::_update_tool_quirks(double) {}
