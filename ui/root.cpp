// Routing: presses go to the topmost visible widget under the pointer that
// takes them (children before their parent, later siblings before earlier
// ones); the widget that took a press keeps the pointer until the release.
#include "ui/root.h"

namespace ui {

// graphics may be null: draw then measures with the canvas it is given, and layout() without a
// canvas leaves the layout pending.
Root::Root(Graphics* graphics) : graphics_(graphics) {
  is_root_ = true;
  size_ = viewport_;
}

Root::~Root() {
  // Children unregister themselves from this root while it still exists.
  clear_children();
}

void Root::set_viewport(Vec2 size) {
  if (size == viewport_) return;
  viewport_ = size;
  layout_dirty_ = true;
}

void Root::set_default_font(const Font& f) {
  if (f == default_font_) return;
  default_font_ = f;
  // Cached surfaces may hold text in the old font, so they are dropped as well as the layout being
  // redone.
  invalidate_caches_tree();
  layout_dirty_ = true;
}

void Root::layout() {
  if (!layout_dirty_) return;
  // Made once, for its measuring canvas. If that fails, layout_dirty_ stays set and the next call
  // tries again.
  if (!measure_surface_ && graphics_) measure_surface_ = graphics_->make_surface(4, 4);
  if (measure_surface_) layout(measure_surface_->canvas());
}

void Root::layout(Canvas& measure) {
  if (!layout_dirty_) return;
  layout_dirty_ = false;
  // Widths are measured and placed before any height is measured, because the height of wrapped
  // text depends on the width it was given.
  measure_width_tree(measure);
  size_.x = viewport_.x;
  place_x_tree();
  measure_height_tree(measure);
  size_.y = viewport_.y;
  place_y_tree();
  ++layout_generation_;
  // Hooks must not ask for another pass while one runs; if one did, it is
  // cleared here rather than looping every frame.
  layout_dirty_ = false;
}

void Root::draw(Canvas& c, double scale) {
  if (graphics_)
    layout();
  else
    layout(c);
  c.set_transform({0, 0}, 0.0, {scale, scale});
  draw_tree(DrawPass{&c, graphics_, scale, 1.0, {{0, 0}, viewport_}}, {0, 0});
}

Widget* Root::find(Widget& w, Vec2 local, bool wheel, double steps) {
  if (!w.visible_) return nullptr;
  bool inside = w.hit(local);
  // Children may lie outside their parent and still be hit, unless the parent clips them.
  if (inside || !w.clips_children()) {
    for (auto it = w.children_.rbegin(); it != w.children_.rend(); ++it) {
      Widget& ch = **it;
      if (Widget* t = find(ch, local - ch.pos_, wheel, steps)) return t;
    }
  }
  if (!inside) return nullptr;
  // For the wheel, the search itself runs the handler. A widget that returns false has declined,
  // and the search goes on to earlier siblings and then the parent.
  if (wheel) return w.on_wheel(local, steps) ? &w : nullptr;
  return w.takes_pointer_ ? &w : nullptr;
}

Widget* Root::widget_at(Vec2 pos) {
  return find(*this, pos - pos_, false, 0.0);
}

bool Root::press(Vec2 pos) {
  // The widget that still holds an earlier press gets on_cancel and will see no release.
  if (captured_) cancel_pointer();
  Widget* t = widget_at(pos);
  if (!t) {
    set_focus(nullptr);
    return false;
  }
  if (t->focusable())
    set_focus(t);
  else if (!t->keeps_focus())
    set_focus(nullptr);
  // Set before on_press, whose action may remove the widget; forget() can then clear the capture
  // instead of leaving a dangling pointer.
  captured_ = t;
  t->on_press(pos - t->global_position());
  return true;
}

bool Root::release(Vec2 pos) {
  Widget* t = captured_;
  if (!t) return false;
  // Cleared first, so a handler that removes the widget or starts another press does not meet the
  // finished capture.
  captured_ = nullptr;
  Vec2 local = pos - t->global_position();
  // A widget hidden since the press counts as released outside.
  t->on_release(local, t->visible_in_tree() && t->hit(local));
  return true;
}

bool Root::motion(Vec2 pos) {
  if (captured_) {
    captured_->on_drag(pos - captured_->global_position());
    return true;
  }
  Widget* t = widget_at(pos);
  if (t != hover_) {
    Widget* old = hover_;
    // Updated before the callbacks, so they already see the new state.
    hover_ = t;
    if (old) old->on_hover(false);
    if (t) t->on_hover(true);
  }
  return false;
}

bool Root::wheel(Vec2 pos, double steps) {
  return find(*this, pos - pos_, true, steps) != nullptr;
}

void Root::cancel_pointer() {
  Widget* t = captured_;
  captured_ = nullptr;
  if (t) t->on_cancel();
}

void Root::set_focus(Widget* w) {
  if (w == focus_) return;
  Widget* old = focus_;
  focus_ = w;
  if (old) old->on_focus(false);
  if (w) {
    w->on_focus(true);
    // Also runs when focus moves straight from one widget to another, with no stop in between.
    if (on_start_text_input) on_start_text_input();
  } else if (on_stop_text_input) {
    on_stop_text_input();
  }
}

Widget* Root::focus_target() {
  // Hiding a focused widget does not itself clear the focus here; the next text or key input does,
  // and ends text input too.
  if (focus_ && !focus_->visible_in_tree()) set_focus(nullptr);
  return focus_;
}

bool Root::text_input(std::string_view utf8) {
  Widget* f = focus_target();
  if (!f) return false;
  f->on_text(utf8);
  return true;
}

bool Root::text_editing(std::string_view composition) {
  Widget* f = focus_target();
  if (!f) return false;
  f->on_composition(composition);
  return true;
}

bool Root::key(Key k) {
  Widget* f = focus_target();
  return f && f->on_key(k);
}

// Drops the pointers without calling on_cancel, on_hover or on_focus, since the widget is going
// away; only the text input callback still runs.
void Root::forget(Widget* w) {
  if (captured_ == w) captured_ = nullptr;
  if (hover_ == w) hover_ = nullptr;
  if (focus_ == w) {
    focus_ = nullptr;
    if (on_stop_text_input) on_stop_text_input();
  }
}

}  // namespace ui
