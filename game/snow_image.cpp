// The snow image: one premultiplied pixel per cell, coloured from the cell's
// snow, kind and neighbours, kept up to date cell by cell and uploaded at
// most once per frame. With patterns on, gold, yellow and ice snow also carry
// marks of their own (crosses, diagonal strokes, cracks) made of whole cells
// tinted with ink, so they can be told apart without their colours.
#include <algorithm>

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

// How strongly a pattern mark tints its cell with ink: enough to read in
// grey on the palest snow, little enough that the kind's colour still shows.
constexpr double MARK_INK = 0.4;

// Ink laid over c at MARK_INK, as painting it on top would give.
constexpr Color inked(Color c) {
  const double a = MARK_INK + c.a * (1.0 - MARK_INK);
  auto mix = [&](double ink, double own) {
    return (ink * MARK_INK + own * c.a * (1.0 - MARK_INK)) / a;
  };
  return Color{mix(crude::INK.r, c.r), mix(crude::INK.g, c.g), mix(crude::INK.b, c.b), a};
}

// Every look a cell can have: bare, outline, a gold sparkle, a kind and tier
// (3 + 3 * kind + tier), or a pattern mark on a special kind and tier
// (LOOK_MARK + 3 * (kind - 1) + tier).
constexpr int LOOK_CLEAR = 0, LOOK_INK = 1, LOOK_SPARKLE = 2, LOOK_MARK = 15, LOOKS = 24;

constexpr Color look_colour(int look) {
  if (look == LOOK_CLEAR) return Game::CLEAR;
  if (look == LOOK_INK) return crude::INK;
  if (look == LOOK_SPARKLE) return Game::SNOW_A;
  if (look >= LOOK_MARK)
    return inked(TIER_COLOURS[1 + (look - LOOK_MARK) / 3][(look - LOOK_MARK) % 3]);
  return TIER_COLOURS[(look - 3) / 3][(look - 3) % 3];
}

// The marks are drawn in whole cells, one cell wide, and each spans several
// cells, so they stay as sharp as the snow's outline at any window size; they
// repeat within six cells, so even the smallest patch (some eight cells
// across) shows a few.

// Gold: plus-shaped sparkles three cells across, centred on a staggered grid
// of six cells.
bool cross_centre(int gx, int gy) {
  const int x = (gx + 6) % 6, y = (gy + 6) % 6;
  return (x == 0 && y == 0) || (x == 3 && y == 3);
}

bool on_cross(int gx, int gy) {
  return cross_centre(gx, gy) || cross_centre(gx - 1, gy) || cross_centre(gx + 1, gy) ||
         cross_centre(gx, gy - 1) || cross_centre(gx, gy + 1);
}

// Yellow: strokes four cells long running down to the right, on diagonals
// five cells apart, each diagonal's strokes shifted against its neighbour's.
bool on_drip(int gx, int gy) {
  const int d = gx - gy + 5 * game::GH;  // positive along every diagonal
  if (d % 5 != 0) return false;
  const int line = d / 5;
  return (gy + 3 * line) % 6 < 4;
}

// Ice: one crack line in every band of CRACK_BAND rows, zigzagging a cell up
// or down at every column in runs of one to three, broken into pieces with
// short gaps between. Made once from a fixed hash, so every mountain shows
// the same cracks.
constexpr int CRACK_BAND = 6;
constexpr int CRACK_BANDS = (game::GH + CRACK_BAND - 1) / CRACK_BAND;

uint32_t crack_hash(uint32_t a, uint32_t b) {
  uint32_t h = a * 0x9e3779b1u ^ (b + 0x7f4a7c15u) * 0x85ebca6bu;
  h ^= h >> 15;
  h *= 0x2c1b3c6du;
  h ^= h >> 12;
  h *= 0x297a2d39u;
  return h ^ (h >> 15);
}

struct CrackRows {
  int8_t row[CRACK_BANDS][game::GW];  // the crack's row within its band, or -1 in a gap
  CrackRows() {
    for (int b = 0; b < CRACK_BANDS; ++b) {
      int at = 1 + int(crack_hash(uint32_t(b), 999u) % uint32_t(CRACK_BAND - 2));
      int dir = 1, run = 0;  // which way the crack runs, and for how many columns more
      int left = 0;          // columns until the crack breaks off or resumes
      bool on = crack_hash(uint32_t(b), 998u) % 2u == 0u;
      for (int gx = 0; gx < game::GW; ++gx) {
        const uint32_t h = crack_hash(uint32_t(b), uint32_t(gx));
        if (left-- <= 0) {
          on = !on;
          left = on ? 10 + int(h % 11u) : 2 + int(h % 2u);
        }
        if (run-- <= 0) {
          dir = -dir;
          run = int((h >> 8) % 3u);
        }
        if (at + dir < 1 || at + dir > CRACK_BAND - 2) dir = -dir;
        at += dir;
        row[b][gx] = on ? int8_t(at) : int8_t(-1);
      }
    }
  }
};
const CrackRows CRACKS;

bool on_crack(int gx, int gy) {
  return CRACKS.row[gy / CRACK_BAND][gx] == gy % CRACK_BAND;
}

bool pattern_mark(SnowKind kind, int gx, int gy) {
  if (kind == game::GOLD) return on_cross(gx, gy);
  if (kind == game::YELLOW) return on_drip(gx, gy);
  if (kind == game::ICE) return on_crack(gx, gy);
  return false;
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
constexpr size_t MAX_LOGGED = size_t(game::GW) * game::GH / 8;

}  // namespace

bool Game::_is_edge(int i) const {
  const int gx = i % GW;
  const int gy = i / GW;
  if (gy == 0 || gy == GH - 1) return true;
  if (gx > 0 && run.job.grid.snow[i - 1] <= 0) return true;
  if (gx < GW - 1 && run.job.grid.snow[i + 1] <= 0) return true;
  return run.job.grid.snow[i - GW] <= 0 || run.job.grid.snow[i + GW] <= 0;
}

int Game::_cell_look(int i) const {
  if (run.job.grid.snow[i] <= 0) return LOOK_CLEAR;
  if (_is_edge(i)) return LOOK_INK;
  const double f = double(run.job.grid.snow[i]) / double(run.job.grid.depth);
  const int tier = f > 0.66 ? 0 : (f > 0.33 ? 1 : 2);
  const SnowKind sk = run.job.grid.kind[i] <= ICE ? run.job.grid.kind[i] : SnowKind::PLAIN;
  const int k = int(sk);
  if (sk == SnowKind::PLAIN) return 3 + tier;
  const int gx = i % GW;
  const int gy = i / GW;
  if (img_patterns && pattern_mark(sk, gx, gy)) return LOOK_MARK + 3 * (k - 1) + tier;
  if (sk == GOLD && (3 * gx + 5 * gy) % 9 == 0) return LOOK_SPARKLE;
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
  for (int i : run.job.grid.mountain) _paint(i);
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

void Game::_show_patterns(bool on) {
  if (img_patterns == on) return;
  img_patterns = on;
  // Only the mountain can hold snow; before the first job there is nothing to repaint.
  if (!run.job.grid.mountain.empty()) _repaint_all();
}
