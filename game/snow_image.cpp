// The snow image: one premultiplied pixel per cell, coloured from the cell's
// snow, kind and neighbours, kept up to date cell by cell and uploaded at
// most once per frame.
#include "drawing/crude.h"
#include "game/game.h"

namespace {

constexpr Color rgb(int r, int g, int b) {
  return Color{r / 255.0, g / 255.0, b / 255.0, 1.0};
}

// Rows: plain, yellow, gold, ice; columns: tiers 0, 1, 2.
constexpr Color TIER_COLOURS[4][3] = {
    {Game::SNOW_A, Game::SNOW_B, Game::SNOW_C},
    {rgb(0xff, 0xe1, 0x4d), rgb(0xf0, 0xcf, 0x3a), Color{0.95, 0.85, 0.3, 0.6}},
    {rgb(0xff, 0x95, 0x00), rgb(0xf0, 0x80, 0x00), Color{1.0, 0.6, 0.1, 0.6}},
    {rgb(0xa8, 0xdc, 0xff), rgb(0x86, 0xc8, 0xf5), Color{0.55, 0.78, 0.95, 0.6}},
};

// Every look a cell can have: bare, outline, a gold sparkle, or a kind and
// tier (3 + 3 * kind + tier).
constexpr int LOOK_CLEAR = 0, LOOK_INK = 1, LOOK_SPARKLE = 2, LOOKS = 15;

constexpr Color look_colour(int look) {
  if (look == LOOK_CLEAR) return Game::CLEAR;
  if (look == LOOK_INK) return crude::INK;
  if (look == LOOK_SPARKLE) return Game::SNOW_A;
  return TIER_COLOURS[(look - 3) / 3][(look - 3) % 3];
}

uint32_t premultiplied(Color c) {
  auto byte = [](double v) {
    v = v < 0 ? 0 : (v > 1 ? 1 : v);
    return uint32_t(v * 255.0 + 0.5);
  };
  const uint32_t a = byte(c.a);
  return (a << 24) | (byte(c.r * c.a) << 16) | (byte(c.g * c.a) << 8) | byte(c.b * c.a);
}

// The pixel of every look, converted once: painting is the hot path of a scrub.
struct LookPixels {
  uint32_t px[LOOKS];
  LookPixels() {
    for (int k = 0; k < LOOKS; ++k) px[k] = premultiplied(look_colour(k));
  }
};
const LookPixels LOOK_PIXELS;

// More changed cells than this between two uploads and the upload copies
// the whole image instead of keeping count.
constexpr size_t MAX_LOGGED = size_t(Game::GW) * Game::GH / 8;

}  // namespace

bool Game::_is_edge(int i) const {
  const int gx = i % GW;
  const int gy = i / GW;
  if (gy == 0 || gy == GH - 1) return true;
  if (gx > 0 && snow[i - 1] <= 0) return true;
  if (gx < GW - 1 && snow[i + 1] <= 0) return true;
  return snow[i - GW] <= 0 || snow[i + GW] <= 0;
}

bool Game::_has_snow_neighbor(int i) const {
  const int gx = i % GW;
  const int gy = i / GW;
  return (gx > 0 && snow[i - 1] > 0) || (gx < GW - 1 && snow[i + 1] > 0) ||
         (gy > 0 && snow[i - GW] > 0) || (gy < GH - 1 && snow[i + GW] > 0);
}

int Game::_cell_look(int i) const {
  if (snow[i] <= 0) return LOOK_CLEAR;
  if (_is_edge(i)) return LOOK_INK;
  const double f = double(snow[i]) / double(depth);
  const int tier = f > 0.66 ? 0 : (f > 0.33 ? 1 : 2);
  const int k = kind[i] <= ICE ? kind[i] : 0;
  if (k == GOLD) {
    const int gx = i % GW;
    const int gy = i / GW;
    if ((3 * gx + 5 * gy) % 9 == 0) return LOOK_SPARKLE;
  }
  return 3 + 3 * k + tier;
}

Color Game::_cell_color(int i) const {
  return look_colour(_cell_look(i));
}

// A replay is seen by no one: its snow image stays unpainted.
void Game::_paint(int i) {
  if (replaying) return;
  const uint32_t px = LOOK_PIXELS.px[_cell_look(i)];
  dirty = true;
  // Most digs thin a cell without changing its tier: nothing to show.
  if (img.pixels[size_t(i)] == px) return;
  img.pixels[size_t(i)] = px;
  if (img_all_changed) return;
  if (img_logged.size() != img.pixels.size()) img_logged.assign(img.pixels.size(), 0);
  if (img_logged[size_t(i)]) return;
  if (img_changed.size() >= MAX_LOGGED) {
    img_all_changed = true;
    return;
  }
  img_logged[size_t(i)] = 1;
  img_changed.push_back(uint32_t(i));
}

void Game::_paint_around(int i) {
  if (replaying) return;
  const int gx = i % GW;
  const int gy = i / GW;
  _paint(i);
  if (gx > 0) _paint(i - 1);
  if (gx < GW - 1) _paint(i + 1);
  if (gy > 0) _paint(i - GW);
  if (gy < GH - 1) _paint(i + GW);
}

void Game::_repaint_all() {
  if (replaying) return;
  std::fill(img.pixels.begin(), img.pixels.end(), 0u);
  img_all_changed = true;
  for (int i : mountain) _paint(i);
  _upload();
}

// Only the cells painted since the last upload are copied, and the screen's
// copy is told which ones they were.
void Game::_upload() {
  if (replaying) {
    dirty = false;
    return;
  }
  if (img_all_changed || tex.pixels.size() != img.pixels.size()) {
    tex.pixels = img.pixels;
    tex.changed.clear();
    tex.changed_all = true;
  } else {
    for (uint32_t i : img_changed) tex.pixels[i] = img.pixels[i];
    tex.changed.swap(img_changed);
    tex.changed_all = false;
  }
  for (uint32_t i : img_changed) img_logged[i] = 0;
  for (uint32_t i : tex.changed) img_logged[i] = 0;
  img_changed.clear();
  img_all_changed = false;
  tex.generation += 1;
  dirty = false;
}
