// Flat style boxes for the widget kit: a fill, a border, rounded corners, the
// content margins and a hard drop shadow; the sticker look of the game's HUD is
// one such box. Also the few colour and shape helpers the widgets paint with.
#pragma once

#include <vector>

#include "platform/core/canvas.h"

namespace ui {

using platform::Canvas;
using platform::Color;
using platform::Rect;
using platform::Vec2;

struct Margins {
  double left = 0.0;
  double top = 0.0;
  double right = 0.0;
  double bottom = 0.0;

  static constexpr Margins all(double v) { return {v, v, v, v}; }
  constexpr double horizontal() const { return left + right; }
  constexpr double vertical() const { return top + bottom; }
  constexpr bool operator==(const Margins&) const = default;
};

struct StyleBox {
  Color fill{1.0, 1.0, 1.0, 1.0};  // alpha 0 paints no fill
  Color border{0.0, 0.0, 0.0, 1.0};
  double border_width = 0.0;         // on all sides; 0 = none
  double radius = 0.0;               // corner radius
  Margins margin;                    // between the box's edge and its content
  Color shadow{0.0, 0.0, 0.0, 0.0};  // alpha 0 = no shadow
  double shadow_size = 0.0;          // how far the shadow grows beyond the box
  Vec2 shadow_offset;

  // How far painting reaches outside the box's rectangle (the shadow).
  Margins overflow() const;
  bool operator==(const StyleBox&) const = default;
};

// The game's sticker look: fill, 4 px ink border, the given corner radius,
// 14 px content margin, an ink shadow of size 1 at offset (5, 6).
StyleBox sticker(Color fill, double radius = 14.0);

// Paints the box over r: shadow, then border, then fill; every colour's alpha
// is multiplied by alpha.
void draw_box(Canvas& c, Rect r, const StyleBox& s, double alpha = 1.0);

// The outline of a rounded rectangle, clockwise from the top-left corner; the
// radius is clamped to half the shorter side.
std::vector<Vec2> rounded_rect(Rect r, double radius);

constexpr Color faded(Color c, double alpha) {
  return {c.r, c.g, c.b, c.a * alpha};
}

}  // namespace ui
