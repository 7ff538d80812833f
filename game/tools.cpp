// Tool wear, breakage, repair and the quirks of the five odd tools.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

int Game::_eff_tool() const {
  if (tool_hp <= 0.0 || sun_cool > 0.0 || dragon_break > 0.0) return 0;
  return tool_idx;
}
double Game::_radius() const { return content::TOOLS[size_t(_eff_tool())].radius; }
bool Game::_tool_down() const { return _eff_tool() != tool_idx; }
void Game::_wear(double) {}
void Game::_update_tool_quirks(double) {}
