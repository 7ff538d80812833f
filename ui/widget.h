// The base of the retained widget kit: an owning tree of widgets with
// parent-local positions, a two-axis layout pass (minimum widths, widths,
// minimum heights, heights), cached painting through off-screen surfaces, and
// the input hooks the root routes pointer and text events to.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/canvas.h"
#include "ui/style.h"

namespace ui {

using platform::Font;
using platform::Graphics;
using platform::Surface;

// Placement of a child inside the room a stack gives it across the stack's
// axis (Fill takes all of it); for stacks and text, where the content sits.
enum class Align { Fill, Begin, Center, End };

// The keys the text fields react to.
enum class Key { Backspace, Enter, Escape };

class Root;

// Where and how a widget paints: its top-left corner in the target canvas's
// coordinates, the canvas's scale (device pixels per logical pixel), which
// the canvas's transform is set to, and the opacity to multiply colours by.
struct Paint {
  Canvas& canvas;
  Vec2 origin;
  double scale = 1.0;
  double alpha = 1.0;

  // Puts the canvas's transform back to the plain scale after a widget set its own.
  void restore_transform() const { canvas.set_transform({0, 0}, 0.0, {scale, scale}); }
};

// One drawing pass: the target canvas, the graphics to cache with (null: no
// caching), the canvas's scale, the opacity so far, and the part of the
// canvas that can show anything (canvas coordinates); widgets wholly outside
// it are not painted.
struct DrawPass {
  Canvas* canvas = nullptr;
  Graphics* graphics = nullptr;
  double scale = 1.0;
  double alpha = 1.0;
  Rect clip;
};

class Widget {
 public:
  Widget() = default;
  virtual ~Widget();
  Widget(const Widget&) = delete;
  Widget& operator=(const Widget&) = delete;

  // ---- The tree. Children are drawn in order, so later ones cover earlier ones.
  template <class T, class... Args>
  T* add(Args&&... args) {
    auto w = std::make_unique<T>(std::forward<Args>(args)...);
    T* raw = w.get();
    adopt(std::move(w));
    return raw;
  }
  Widget* add_child(std::unique_ptr<Widget> w);
  void remove(Widget* child);  // destroys it
  void clear_children();       // destroys them all
  Widget* parent() const { return parent_; }
  const std::vector<std::unique_ptr<Widget>>& children() const { return children_; }
  Root* root();

  // ---- Geometry, in logical pixels relative to the parent.
  // A stack sets its children's positions; elsewhere the position is kept.
  void set_position(Vec2 p);
  Vec2 position() const { return pos_; }
  // The requested size; the laid-out size is never below the minimum size.
  // A size of 0 on an axis means "just the minimum" (shrinking to content).
  void set_size(Vec2 s);
  Vec2 requested_size() const { return req_size_; }
  void shrink_to_content() { set_size({0, 0}); }
  // The size given by the last layout pass.
  Vec2 size() const { return size_; }
  void set_min_size(Vec2 s);
  Vec2 min_size() const { return custom_min_; }
  // max(min_size, what the content needs), as of the last layout pass.
  Vec2 combined_min_size() const { return {min_w_, min_h_}; }
  // Cover the parent's rectangle less the insets (instead of position and size).
  void set_fill_parent(bool on, Margins inset = {});
  // How a stack treats the widget: expanding takes a share of the room left
  // over along the stack's axis; the alignment places it across the axis.
  void set_expand_h(bool on);
  void set_expand_v(bool on);
  void set_align_h(Align a);
  void set_align_v(Align a);
  bool expand_h() const { return expand_h_; }
  bool expand_v() const { return expand_v_; }
  Align align_h() const { return align_h_; }
  Align align_v() const { return align_v_; }
  Vec2 global_position() const;
  Rect global_rect() const { return {global_position(), size_}; }

  // ---- Visibility and opacity (multiplies every colour of the subtree).
  void set_visible(bool on);
  void show() { set_visible(true); }
  void hide() { set_visible(false); }
  bool visible() const { return visible_; }
  bool visible_in_tree() const;
  void set_opacity(double a);
  double opacity() const { return opacity_; }

  // Whether presses on this widget are taken by it. Children are asked first
  // whatever this says.
  void set_takes_pointer(bool on) { takes_pointer_ = on; }
  bool takes_pointer() const { return takes_pointer_; }

  // Draws this widget and its subtree with its top-left at origin (canvas
  // coordinates).
  void draw_tree(const DrawPass& d, Vec2 origin);

  // The static appearance changed: repaint the cached surface before the next draw.
  void queue_redraw();
  // The minimum size may have changed: lay the tree out before the next draw.
  void queue_layout();

 protected:
  // ---- Layout hooks. The pass runs in four steps over the visible tree:
  // measure_width bottom-up (children's combined minimum widths are known),
  // place_x top-down (size().x is set), measure_height bottom-up (widths are
  // known, so wrapped text can count its lines), place_y top-down.
  virtual double measure_width(Canvas& c);
  virtual void place_x();
  virtual double measure_height(Canvas& c);
  virtual void place_y();
  // Helpers for the hooks: give a child its x extent / y extent.
  void set_child_x(Widget& child, double x, double w);
  void set_child_y(Widget& child, double y, double h);
  // Free placement: a child at its own position and size, or filling this widget.
  void place_free_x(Widget& child);
  void place_free_y(Widget& child);
  static double min_w(const Widget& w) { return w.min_w_; }
  static double min_h(const Widget& w) { return w.min_h_; }
  static Vec2 req(const Widget& w) { return w.req_size_; }

  // ---- Painting. A cached widget's paint() goes into an off-screen surface
  // that is repainted only after queue_redraw() or a change of size or scale.
  virtual bool cached() const { return false; }
  // How far paint() reaches outside the widget's rectangle (shadows, outlines).
  virtual Margins paint_overflow() const { return {}; }
  virtual void paint(const Paint&) {}
  // Draws the children; origin is this widget's top-left in the canvas.
  virtual void draw_children(const DrawPass& d, Vec2 origin);

  // ---- Input hooks, in this widget's local coordinates.
  virtual bool hit(Vec2 local) const;
  virtual bool clips_children() const { return false; }
  virtual void on_press(Vec2) {}
  virtual void on_release(Vec2, bool /*inside*/) {}
  virtual void on_drag(Vec2) {}
  virtual bool on_wheel(Vec2, double /*steps*/) { return false; }
  virtual void on_hover(bool) {}
  virtual void on_cancel() {}  // a press ended without a release
  // Text input: only widgets that take keyboard focus get these.
  virtual bool focusable() const { return false; }
  // A press on such a widget leaves the keyboard focus where it is (buttons).
  virtual bool keeps_focus() const { return false; }
  virtual void on_focus(bool) {}
  virtual void on_text(std::string_view) {}
  virtual void on_composition(std::string_view) {}
  virtual bool on_key(Key) { return false; }

  // The widget's font, or the root's default when it has none.
  Font font_or_default(const std::optional<Font>& own) const;
  // Marks every ancestor as holding a change (scroll areas repaint on it).
  void mark_changed();
  bool take_changed() {
    bool c = subtree_changed_;
    subtree_changed_ = false;
    return c;
  }

 private:
  friend class Root;

  void adopt(std::unique_ptr<Widget> w);
  void forget_tree(Root& r);
  void measure_width_tree(Canvas& c);
  void place_x_tree();
  void measure_height_tree(Canvas& c);
  void place_y_tree();
  void invalidate_caches_tree();
  void draw_self(const DrawPass& d, Vec2 origin);

  Widget* parent_ = nullptr;
  std::vector<std::unique_ptr<Widget>> children_;
  bool is_root_ = false;

  Vec2 pos_;
  Vec2 req_size_;
  Vec2 size_;
  Vec2 custom_min_;
  double min_w_ = 0.0;
  double min_h_ = 0.0;
  bool fill_parent_ = false;
  Margins fill_inset_;
  bool expand_h_ = false;
  bool expand_v_ = false;
  Align align_h_ = Align::Fill;
  Align align_v_ = Align::Fill;

  bool visible_ = true;
  double opacity_ = 1.0;
  bool takes_pointer_ = false;
  bool subtree_changed_ = true;

  std::unique_ptr<Surface> cache_;
  bool cache_valid_ = false;
  double cache_scale_ = 0.0;
};

}  // namespace ui
