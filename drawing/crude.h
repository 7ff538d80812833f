// The hand-drawn drawing kit: the palette, the colour operations, the shared
// wobble counter `boil` and the primitives every picture of the game is made
// of. Flat fills with thick ink outlines whose corners jitter by a pure
// function of (vertex index, salt, boil), so a picture holds still between
// wobble ticks and jumps to a new jitter all at once at each tick.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "platform/core/canvas.h"
#include "platform/core/geom.h"

namespace crude {

using platform::Canvas;
using platform::Color;
using platform::Font;
using platform::Rect;
using platform::Vec2;

// An opaque colour from 0xrrggbb.
constexpr Color rgb_hex(uint32_t hex) {
  return Color{double((hex >> 16) & 0xffu) / 255.0, double((hex >> 8) & 0xffu) / 255.0,
               double(hex & 0xffu) / 255.0, 1.0};
}

inline constexpr Color INK = rgb_hex(0x161616);
inline constexpr Color WHITE = rgb_hex(0xffffff);
inline constexpr Color GREY = rgb_hex(0xb4b4b4);
inline constexpr Color DARK = rgb_hex(0x5c5c5c);
inline constexpr Color BROWN = rgb_hex(0x8b5a2b);
inline constexpr Color RED = rgb_hex(0xe8322e);
inline constexpr Color ORANGE = rgb_hex(0xff8c1a);
inline constexpr Color YELLOW = rgb_hex(0xffe14d);
inline constexpr Color GREEN = rgb_hex(0x3cb043);
inline constexpr Color BLUE = rgb_hex(0x2e6be6);
inline constexpr Color SKY = rgb_hex(0x8fd3ff);
inline constexpr Color PINK = rgb_hex(0xff8fc8);
inline constexpr Color SKIN = rgb_hex(0xf2c39a);
inline constexpr Color PURPLE = rgb_hex(0x9b5de5);
// Not a palette colour: the fill that makes a shape outline-only.
inline constexpr Color CLEAR = Color{0.0, 0.0, 0.0, 0.0};

// r, g, b scaled by (1 - f); alpha kept.
constexpr Color darkened(Color c, double f) {
  return Color{c.r * (1.0 - f), c.g * (1.0 - f), c.b * (1.0 - f), c.a};
}
// r, g, b moved toward white by f; alpha kept.
constexpr Color lightened(Color c, double f) {
  return Color{c.r + (1.0 - c.r) * f, c.g + (1.0 - c.g) * f, c.b + (1.0 - c.b) * f, c.a};
}
// Every channel, alpha included, moved from a toward b by t.
constexpr Color mixed(Color a, Color b, double t) {
  return Color{a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t,
               a.a + (b.a - a.a) * t};
}
constexpr Color with_alpha(Color c, double a) {
  return Color{c.r, c.g, c.b, a};
}

// The wobble tick counter. Only the game's wobble tick writes it (+1 per tick);
// it is never reset.
inline int64_t boil = 0;

// The vertices of an ellipse, held in place (8 to 28 of them).
struct RingPoints {
  static constexpr int MAX = 28;
  std::array<Vec2, MAX> pts{};
  int n = 0;

  int size() const { return n; }
  const Vec2* begin() const { return pts.data(); }
  const Vec2* end() const { return pts.data() + n; }
  const Vec2& operator[](int k) const { return pts[size_t(k)]; }
  std::span<const Vec2> span() const { return {pts.data(), size_t(n)}; }
  operator std::span<const Vec2>() const { return span(); }
};

// The jitter number in [0, 1) for vertex i under salt at the current boil.
double rnd(int64_t i, int64_t salt);

// A copy of the points, each moved by up to +-amp in x and, independently, in y.
std::vector<Vec2> wob(std::span<const Vec2> points, double amp, int salt);
// The same into out (at least points.size() long), without allocating.
void wob_into(std::span<const Vec2> points, double amp, int salt, Vec2* out);

// A closed wobbly polygon: fill (skipped when transparent), then an ink
// outline of width line (skipped when line <= 0).
void shape(Canvas& target, std::span<const Vec2> points, Color fill, double line = 4.0,
           double amp = 1.5, int salt = 0);
void shape(Canvas& target, std::initializer_list<Vec2> points, Color fill, double line = 4.0,
           double amp = 1.5, int salt = 0);

RingPoints ring(Vec2 c, double rx, double ry);

void blob(Canvas& target, Vec2 centre, double r, Color fill, double line = 4.0, int salt = 0);
void oval(Canvas& target, Vec2 centre, double rx, double ry, Color fill, double line = 4.0,
          int salt = 0);
void box(Canvas& target, Rect rect, Color fill, double line = 4.0, int salt = 0);
void tri(Canvas& target, Vec2 a, Vec2 b, Vec2 c, Color fill, double line = 4.0, int salt = 0);

// An open wobbly polyline.
void line(Canvas& target, std::span<const Vec2> points, double width = 4.0, Color col = INK,
          int salt = 0);
void line(Canvas& target, std::initializer_list<Vec2> points, double width = 4.0, Color col = INK,
          int salt = 0);

// A capsule of thickness width from a to b with a 3 px ink border.
void rod(Canvas& target, Vec2 a, Vec2 b, double width, Color col, int salt = 0);

// A white eyeball whose pupil drifts a little each tick and leans toward look.
void eye(Canvas& target, Vec2 centre, double r, Vec2 look = {0, 0}, int salt = 0);
// Two eyes at centre -+ (gap / 2, 0), salts salt and salt + 1.
void eyes(Canvas& target, Vec2 centre, double gap, double r, int salt = 0);
// A curved 7-point line; positive curve smiles, negative frowns.
void mouth(Canvas& target, Vec2 centre, double w, double curve, int salt = 0);

// Ink-outlined text with its baseline at pos.y: centred in [pos.x, pos.x + width]
// when width > 0, else starting at pos.x.
void text(Canvas& target, const Font& font, Vec2 pos, std::string_view s, int size,
          Color col = WHITE, double width = -1.0);

}  // namespace crude
