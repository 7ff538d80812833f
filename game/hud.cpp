// The HUD: top block, corner buttons, toast panel, purchase bar, layout and the formatters.
#include <algorithm>
#include <cmath>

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
std::string Game::_fmt(double v) {
  if (v < 1000.0) return platform::strfmt("$%.2f", v);
  static const char* const units[] = {"k", "M", "B", "T", "Qa", "Qi", "Sx", "Sp", "Oc", "No", "Dc"};
  int u = -1;
  while (v >= 1000.0 && u < 10) {
    v /= 1000.0;
    ++u;
  }
  if (v < 1000.0) return platform::strfmt("$%.1f%s", v, units[u]);
  const int e = int(std::floor(std::log10(v)));
  return platform::strfmt("$%.2fe%d%s", v / std::pow(10.0, e), e, "Dc");
}

std::string Game::_fmt_secs(double s) {
  if (s < 90.0) return platform::strfmt("%ds", int(std::ceil(s)));
  const long whole = long(s);
  return platform::strfmt("%ldm %02lds", whole / 60, whole % 60);
}

std::string Game::_fmt_time(double s) {
  const long whole = long(s);
  if (s < 3600.0) return platform::strfmt("%ldm", whole / 60);
  return platform::strfmt("%ldh %ldm", whole / 3600, (whole % 3600) / 60);
}

std::string Game::_fmt_clock(double s) {
  if (std::isinf(s)) return "-";
  const long whole = long(s);
  return platform::strfmt("%ld:%04.1f", whole / 60, std::fmod(s, 60.0));
}
