// The scene: the game's own picture, the foreground, particles and floating texts.
#include <algorithm>

#include "game/game.h"
#include "drawing/crude.h"
#include "platform/core/strfmt.h"

void Game::_make_particles() {}
void Game::_set_tool_fx() {}
void Game::_float_text(Vec2, const std::string&, Color, int) {}
Color Game::_sky_color() const {
  Color sky = crude::mixed(content::parse_hex_color(_job().sky_top),
                           content::parse_hex_color(_job().sky_bottom), 0.45);
  sky = crude::mixed(sky, content::parse_hex_color("#ff5a1a"), 0.65 * heat);
  if (weather == "blizzard") return crude::darkened(sky, 0.35);
  if (weather == "sunny") return crude::lightened(sky, 0.2);
  return sky;
}

std::vector<Vec2> Game::_mountain_outline() const {
  std::vector<Vec2> pts;
  pts.reserve(GW + 4);
  pts.push_back({0.0, PLAY_BOTTOM});
  pts.push_back({0.0, surface[0]});
  for (int gx = 0; gx < GW; ++gx) pts.push_back({(gx + 0.5) * CELL, surface[size_t(gx)]});
  pts.push_back({double(VW), surface[GW - 1]});
  pts.push_back({double(VW), PLAY_BOTTOM});
  return pts;
}

void Game::_draw_background(platform::Canvas& c) {
  const Vec2 sky_box[4] = {{-1000, -2000}, {1720, -2000}, {1720, PLAY_BOTTOM}, {-1000, PLAY_BOTTOM}};
  c.polygon(sky_box, _sky_color());
  const Vec2 ground[4] = {{-1000, PLAY_BOTTOM}, {1720, PLAY_BOTTOM}, {1720, PLAY_BOTTOM + 3000},
                          {-1000, PLAY_BOTTOM + 3000}};
  c.polygon(ground, content::parse_hex_color("#2a2233"));
  const std::vector<Vec2> body = _mountain_outline();
  c.polygon(body, content::parse_hex_color(_job().rock));
  const std::vector<Vec2> ridge(body.begin() + 1, body.end() - 1);
  crude::line(c, ridge, 5.0, crude::INK, 5);
}
void Game::_draw_foreground(platform::Canvas&) {}
void Game::_draw_float_texts(platform::Canvas&) {}
void Game::_update_float_texts(double) {}
void Game::_draw_particles(platform::Canvas&) {}
