// Widgets that hold and place other widgets: horizontal and vertical stacks,
// panels drawn as a style box around their content, a vertical scroll area,
// and full-screen overlays with a dimming sheet that take every press.
#pragma once

#include "ui/widget.h"

namespace ui {

// Children side by side along one axis with a fixed gap. Children that expand
// share the room left over (equally, except that none goes below its minimum);
// when none expands, the alignment places the group (Begin, Center, End).
class Stack : public Widget {
 public:
  enum class Axis { Horizontal, Vertical };
  explicit Stack(Axis axis, double separation = 0.0) : axis_(axis), separation_(separation) {}

  void set_separation(double s);
  double separation() const { return separation_; }
  void set_alignment(Align a);

 protected:
  double measure_width(Canvas& c) override;
  void place_x() override;
  double measure_height(Canvas& c) override;
  void place_y() override;

 private:
  double measure_axis(bool horizontal);
  void place_axis(bool horizontal);
  Axis axis_;
  double separation_;
  Align alignment_ = Align::Begin;
};

class HBox : public Stack {
 public:
  explicit HBox(double separation = 0.0) : Stack(Axis::Horizontal, separation) {}
};

class VBox : public Stack {
 public:
  explicit VBox(double separation = 0.0) : Stack(Axis::Vertical, separation) {}
};

// A style box with its children filling the box less the content margins; its
// minimum size is the children's plus the margins, so a panel whose requested
// size is 0 shrinks to its content. The box is cached as a surface.
class Panel : public Widget {
 public:
  explicit Panel(const StyleBox& style = {}) : style_(style) {}
  void set_style(const StyleBox& s);
  const StyleBox& style() const { return style_; }

 protected:
  double measure_width(Canvas& c) override;
  void place_x() override;
  double measure_height(Canvas& c) override;
  void place_y() override;
  bool cached() const override { return true; }
  Margins paint_overflow() const override { return style_.overflow(); }
  void paint(const Paint& p) override;

 private:
  StyleBox style_;
};

// A window onto its children, which take its width and their own minimum
// height, scrolled vertically by the wheel and by dragging. The scroll offset
// is clamped to [0, content height - view height]. With graphics the content
// is painted into a surface of the view's size, which also clips it.
class ScrollArea : public Widget {
 public:
  ScrollArea();
  void set_scroll(double y);
  double scroll() const { return scroll_; }
  double max_scroll() const;
  double content_height() const { return content_h_; }
  void set_wheel_step(double px) { wheel_step_ = px; }

 protected:
  double measure_width(Canvas& c) override;
  void place_x() override;
  double measure_height(Canvas& c) override;
  void place_y() override;
  void draw_children(const DrawPass& d, Vec2 origin) override;
  bool clips_children() const override { return true; }
  void on_press(Vec2 local) override;
  void on_drag(Vec2 local) override;
  bool on_wheel(Vec2 local, double steps) override;

 private:
  void apply_scroll();
  double scroll_ = 0.0;
  double content_h_ = 0.0;
  double wheel_step_ = 60.0;
  double drag_y_ = 0.0;
  double drag_scroll_ = 0.0;
  std::unique_ptr<Surface> view_;
  double view_scale_ = 0.0;
};

// A full-parent area that takes every press, wheel and hover falling on it, so
// nothing below it can be pressed; it paints a sheet in its colour (alpha 0
// for none). Children are placed freely (or fill it).
class Overlay : public Widget {
 public:
  explicit Overlay(Color sheet = {0, 0, 0, 0.45});
  void set_sheet(Color c);

 protected:
  void paint(const Paint& p) override;
  bool on_wheel(Vec2, double) override { return true; }

 private:
  Color sheet_;
};

}  // namespace ui
