// Style boxes drawn as plain polygons: rounded corners are short fans of
// vertices, a border is the outer shape under the inset inner shape.
#include "ui/style.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "drawing/crude.h"

namespace ui {

// Turns a box description into up to three filled polygons, layered back to front. draw_box
// derives the shadow and inner rectangles with inset and passes each one through rounded_rect, so
// all layers share one way of making corners. Nothing here keeps state. overflow has to describe
// the same shadow rectangle that draw_box paints, so a change to one needs the matching change in
// the other.
Margins StyleBox::overflow() const {
  if (shadow.a <= 0.0) return {};
  double g = shadow_size;
  // A shadow of size 1 at offset (5, 6) gives 0 left and top, 6 right and 7 bottom. The clamp
  // keeps a side hidden behind the box from becoming negative.
  return {std::max(0.0, g - shadow_offset.x), std::max(0.0, g - shadow_offset.y),
          std::max(0.0, g + shadow_offset.x), std::max(0.0, g + shadow_offset.y)};
}

StyleBox sticker(Color fill, double radius) {
  StyleBox s;
  s.fill = fill;
  s.border = crude::INK;
  s.border_width = 4.0;
  s.radius = radius;
  s.margin = Margins::all(14.0);
  s.shadow = crude::INK;
  s.shadow_size = 1.0;
  s.shadow_offset = {5.0, 6.0};
  return s;
}

std::vector<Vec2> rounded_rect(Rect r, double radius) {
  std::vector<Vec2> pts;
  radius = std::clamp(radius, 0.0, std::min(r.size.x, r.size.y) * 0.5);
  if (radius < 0.5) {
    pts = {r.pos, {r.end().x, r.pos.y}, r.end(), {r.pos.x, r.end().y}};
    return pts;
  }
  // Enough vertices per corner that the arc looks round at HUD sizes.
  int steps = std::clamp(int(std::ceil(radius / 2.5)), 2, 10);
  pts.reserve(size_t(4 * (steps + 1)));
  const double pi = std::numbers::pi;
  const Vec2 centres[4] = {{r.pos.x + radius, r.pos.y + radius},
                           {r.end().x - radius, r.pos.y + radius},
                           {r.end().x - radius, r.end().y - radius},
                           {r.pos.x + radius, r.end().y - radius}};
  // Each arc starts a quarter turn after the last, from the left side of the top-left corner. Both
  // arc ends are included, so joining neighbouring arcs forms the straight edges. Radius 14 takes
  // 6 steps, hence 28 points.
  for (int k = 0; k < 4; ++k) {
    double a0 = pi + k * pi * 0.5;
    for (int i = 0; i <= steps; ++i) {
      double a = a0 + (pi * 0.5) * i / steps;
      pts.push_back({centres[k].x + radius * std::cos(a), centres[k].y + radius * std::sin(a)});
    }
  }
  return pts;
}

namespace {

Rect inset(Rect r, double d) {
  return {{r.pos.x + d, r.pos.y + d},
          {std::max(0.0, r.size.x - 2 * d), std::max(0.0, r.size.y - 2 * d)}};
}

}  // namespace

void draw_box(Canvas& c, Rect r, const StyleBox& s, double alpha) {
  if (r.size.x <= 0.0 || r.size.y <= 0.0) return;
  if (s.shadow.a > 0.0) {
    Rect sr = inset({r.pos + s.shadow_offset, r.size}, -s.shadow_size);
    c.polygon(rounded_rect(sr, s.radius + s.shadow_size), faded(s.shadow, alpha));
  }
  Rect inner = r;
  double radius = s.radius;
  if (s.border_width > 0.0 && s.border.a > 0.0) {
    c.polygon(rounded_rect(r, radius), faded(s.border, alpha));
    inner = inset(r, s.border_width);
    // Reducing the radius by the border width keeps both arcs on one centre: 14 with a 4 px border
    // leaves 10.
    radius = std::max(0.0, radius - s.border_width);
  }
  if (s.fill.a > 0.0 && inner.size.x > 0.0 && inner.size.y > 0.0)
    c.polygon(rounded_rect(inner, radius), faded(s.fill, alpha));
}

}  // namespace ui
