// The HUD: top block, corner buttons, toast panel, purchase bar, layout and the formatters.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_build_hud() {}
void Game::_apply_layout() {
  const double left = (viewport.x - VW) / 2.0;
  base_pos = Vec2{left, std::max(viewport.y - VH, 0.0)};
  scene_pos = base_pos;
  flakes.position = Vec2{360.0, -base_pos.y - 10.0};
}
void Game::_update_hud() {}
void Game::_toast(const std::string& msg) { toast_queue.push_back(msg); }
void Game::_show_toast(const std::string&) {}
void Game::_hide_toast() {}
void Game::_show_hint() {}
void Game::_draw_hud(platform::Canvas&) {}
bool Game::_hud_blocks_scrub() const { return false; }
std::string Game::_fmt(double v) { return platform::strfmt("$%.2f", v); }
std::string Game::_fmt_secs(double s) { return platform::strfmt("%.0fs", s); }
std::string Game::_fmt_time(double s) { return platform::strfmt("%.0fs", s); }
std::string Game::_fmt_clock(double s) { return platform::strfmt("%.1f", s); }
