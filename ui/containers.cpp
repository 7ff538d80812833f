// Stacks, panels, the scroll area and overlays.
#include "ui/containers.h"

#include <algorithm>
#include <cmath>

#include "ui/root.h"

namespace ui {

// ---- Stack

void Stack::set_separation(double s) {
  // An unchanged value queues no layout, so setting the same separation repeatedly costs nothing.
  if (s == separation_) return;
  separation_ = s;
  queue_layout();
}

void Stack::set_alignment(Align a) {
  if (a == alignment_) return;
  alignment_ = a;
  queue_layout();
}

double Stack::measure_axis(bool horizontal) {
  // True when the axis asked about is the one the children run along. A vertical stack asked for
  // its height gives false == false, so its heights add up; asked for its width it gives false.
  bool main = (axis_ == Axis::Horizontal) == horizontal;
  double total = 0.0;
  int n = 0;
  for (auto& ch : children()) {
    if (!ch->visible()) continue;
    double m = horizontal ? min_w(*ch) : min_h(*ch);
    // Along the stack the minimums add up; across it the largest one decides.
    total = main ? total + m : std::max(total, m);
    ++n;
  }
  // Gaps lie only between visible children: three children of 20 with a gap of 5 need 60 + 10 =
  // 70. The n > 1 test keeps an empty stack from subtracting a gap.
  if (main && n > 1) total += separation_ * (n - 1);
  return total;
}

double Stack::measure_width(Canvas&) {
  return measure_axis(true);
}
double Stack::measure_height(Canvas&) {
  return measure_axis(false);
}

// Needs this stack's own size on the axis and the children's minimums on it to be settled already,
// which is the order in which Root::layout runs its passes.
void Stack::place_axis(bool horizontal) {
  bool main = (axis_ == Axis::Horizontal) == horizontal;
  double room = horizontal ? size().x : size().y;
  std::vector<Widget*> kids;
  for (auto& ch : children())
    if (ch->visible()) kids.push_back(ch.get());
  // Beyond this point n - 1 is computed on an unsigned n, so zero children must not get there.
  if (kids.empty()) return;
  auto place = [&](Widget& w, double at, double len) {
    if (horizontal)
      set_child_x(w, at, len);
    else
      set_child_y(w, at, len);
  };
  auto minimum = [&](const Widget& w) { return horizontal ? min_w(w) : min_h(w); };

  if (!main) {
    for (Widget* w : kids) {
      double m = minimum(*w);
      switch (horizontal ? w->align_h() : w->align_v()) {
        case Align::Fill:
          // A child is never squeezed below its minimum; if that exceeds the room, it sticks out
          // at the far end.
          place(*w, 0.0, std::max(m, room));
          break;
        case Align::Begin:
          place(*w, 0.0, m);
          break;
        case Align::Center:
          // Rounding down keeps the offset whole: room 101 and minimum 50 give 25, not 25.5. A
          // child larger than the room gets a negative offset and sticks out on both sides.
          place(*w, std::floor((room - m) * 0.5), m);
          break;
        case Align::End:
          place(*w, room - m, m);
          break;
      }
    }
    return;
  }

  size_t n = kids.size();
  std::vector<double> len(n);
  std::vector<bool> flex(n);
  // Becomes the room that expanding children share: the gaps go first, then the minimum of each
  // child that does not expand.
  double space = room - separation_ * double(n - 1);
  for (size_t i = 0; i < n; ++i) {
    len[i] = minimum(*kids[i]);
    flex[i] = horizontal ? kids[i]->expand_h() : kids[i]->expand_v();
    if (!flex[i]) space -= len[i];
  }
  // Equal shares, except that a child whose minimum is above its share keeps
  // its minimum and the rest share what is left.
  while (true) {
    size_t count = size_t(std::count(flex.begin(), flex.end(), true));
    if (count == 0) break;
    // With space 300 and minimums 150, 20 and 20, the share is 100, so the first child keeps 150.
    // The next round shares 150 between two, and each gets 75.
    double share = space / double(count);
    bool fixed_one = false;
    // The share stays the same for the whole round, and that is harmless: fixing a child above the
    // share only lowers the next share, so the order of the children does not affect the result.
    // Each repeat clears at least one flag, so the loop ends. When the minimums do not fit, all of
    // the expanding children end up at their minimum.
    for (size_t i = 0; i < n; ++i) {
      if (flex[i] && len[i] > share) {
        flex[i] = false;
        space -= len[i];
        fixed_one = true;
      }
    }
    if (fixed_one) continue;
    for (size_t i = 0; i < n; ++i)
      if (flex[i]) len[i] = share;
    break;
  }
  double used = separation_ * double(n - 1);
  for (double l : len) used += l;
  // If any child took a share, the room is used up and alignment has nothing to move. The lower
  // bound of 0 makes an overfull stack start at 0 even when aligned to the end.
  double leftover = std::max(0.0, room - used);
  double at = 0.0;
  if (alignment_ == Align::Center) at = std::floor(leftover * 0.5);
  if (alignment_ == Align::End) at = leftover;
  for (size_t i = 0; i < n; ++i) {
    place(*kids[i], at, len[i]);
    at += len[i] + separation_;
  }
}

void Stack::place_x() {
  place_axis(true);
}
void Stack::place_y() {
  place_axis(false);
}

// ---- Panel

void Panel::set_style(const StyleBox& s) {
  if (s == style_) return;
  // Compared before style_ is overwritten. Only the margins enter the size and placement, so other
  // style changes need a repaint but no layout.
  bool margins_changed = !(s.margin == style_.margin);
  style_ = s;
  queue_redraw();
  if (margins_changed) queue_layout();
}

double Panel::measure_width(Canvas&) {
  double w = 0.0;
  for (auto& ch : children())
    if (ch->visible()) w = std::max(w, min_w(*ch));
  return w + style_.margin.horizontal();
}

double Panel::measure_height(Canvas&) {
  double h = 0.0;
  for (auto& ch : children())
    if (ch->visible()) h = std::max(h, min_h(*ch));
  return h + style_.margin.vertical();
}

// Every visible child gets the same rectangle, so several children lie on top of each other, which
// is why measuring takes the largest rather than the sum. A minimum larger than the inner width
// wins and runs past the right margin.
void Panel::place_x() {
  double inner = size().x - style_.margin.horizontal();
  for (auto& ch : children())
    if (ch->visible()) set_child_x(*ch, style_.margin.left, std::max(min_w(*ch), inner));
}

void Panel::place_y() {
  double inner = size().y - style_.margin.vertical();
  for (auto& ch : children())
    if (ch->visible()) set_child_y(*ch, style_.margin.top, std::max(min_h(*ch), inner));
}

void Panel::paint(const Paint& p) {
  draw_box(p.canvas, {p.origin, size()}, style_, p.alpha);
}

// ---- ScrollArea

ScrollArea::ScrollArea() {
  // Lets Root::find return this area for a press that no child takes, so dragging works on empty
  // or passive content.
  set_takes_pointer(true);
}

double ScrollArea::max_scroll() const {
  return std::max(0.0, content_h_ - size().y);
}

void ScrollArea::set_scroll(double y) {
  // The limit uses the content height from the last place_y, so a scroll requested before the
  // first layout becomes 0.
  y = std::clamp(y, 0.0, max_scroll());
  if (y == scroll_) return;
  scroll_ = y;
  // Moves the children directly, keeping their present sizes, instead of queueing a layout for
  // each scroll step.
  apply_scroll();
  mark_changed();
}

void ScrollArea::apply_scroll() {
  for (auto& ch : children())
    if (ch->visible()) set_child_y(*ch, -scroll_, ch->size().y);
}

double ScrollArea::measure_width(Canvas&) {
  double w = 0.0;
  for (auto& ch : children())
    if (ch->visible()) w = std::max(w, min_w(*ch));
  return w;
}

// The view's height is what its parent gives it; the content does not push it.
double ScrollArea::measure_height(Canvas&) {
  return 0.0;
}

void ScrollArea::place_x() {
  for (auto& ch : children())
    if (ch->visible()) set_child_x(*ch, 0.0, std::max(min_w(*ch), size().x));
}

void ScrollArea::place_y() {
  content_h_ = 0.0;
  for (auto& ch : children())
    if (ch->visible()) content_h_ = std::max(content_h_, min_h(*ch));
  // The offset is clamped again because content or view may have changed size: at scroll 200 in a
  // view of 300, content shrinking from 500 to 350 pulls the offset back to 50.
  scroll_ = std::clamp(scroll_, 0.0, max_scroll());
  for (auto& ch : children())
    if (ch->visible()) set_child_y(*ch, -scroll_, min_h(*ch));
}

void ScrollArea::draw_children(const DrawPass& d, Vec2 origin) {
  if (!d.graphics) {
    // No surface to clip with: paint only what lies wholly inside the view.
    DrawPass inside = d;
    inside.clip = {origin, size()};
    for (auto& ch : children()) ch->draw_tree(inside, origin + ch->position());
    return;
  }
  double scale = d.scale;
  int pw = int(std::ceil(size().x * scale));
  int ph = int(std::ceil(size().y * scale));
  if (pw <= 0 || ph <= 0) return;
  bool changed = take_changed();
  if (!view_ || view_->width() != pw || view_->height() != ph) {
    // A new surface holds none of the content yet, so it must be painted even if no child changed.
    view_ = d.graphics->make_surface(pw, ph);
    changed = true;
  }
  // Nothing is drawn without a surface; the next draw finds view_ still empty, tries again and
  // forces a repaint.
  if (!view_) return;
  // The scale is compared as well because two scales can round up to the same pixel size: 100
  // units need 100 pixels both at 1.0 and at 0.995.
  if (changed || view_scale_ != scale) {
    view_->clear();
    Canvas& vc = view_->canvas();
    vc.set_transform({0, 0}, 0.0, {scale, scale});
    // Painted at full opacity, since d.alpha is applied when the surface is drawn below. Using it
    // here too would apply it twice and bake the fade into the kept surface.
    DrawPass view{&vc, d.graphics, scale, 1.0, {{0, 0}, size()}};
    for (auto& ch : children()) ch->draw_tree(view, ch->position());
    view_scale_ = scale;
  }
  // Snaps to whole device pixels so that bilinear filtering does not blur the content: 10.3 at
  // scale 2 is 20.6, rounds to 21 and is drawn at 10.5.
  Vec2 at{std::round(origin.x * scale) / scale, std::round(origin.y * scale) / scale};
  d.canvas->draw_surface(*view_, at, {1.0 / scale, 1.0 / scale}, platform::Filter::Bilinear,
                         d.alpha);
}

void ScrollArea::on_press(Vec2 local) {
  drag_y_ = local.y;
  drag_scroll_ = scroll_;
}

void ScrollArea::on_drag(Vec2 local) {
  // Worked out from the state at the press, not from the last drag, so clamping at an end adds no
  // drift. Pressed at 100 with scroll 40 and dragged to 70, the scroll becomes 70 and the content
  // follows the pointer.
  set_scroll(drag_scroll_ - (local.y - drag_y_));
}

bool ScrollArea::on_wheel(Vec2, double steps) {
  set_scroll(scroll_ - steps * wheel_step_);
  // Taken even at the end of the range, so the wheel does not pass on to a widget behind.
  // Root::find asks children first, so a nested scroll area gets it before this one.
  return true;
}

// ---- Overlay

Overlay::Overlay(Color sheet) : sheet_(sheet) {
  set_fill_parent(true);
  set_takes_pointer(true);
}

void Overlay::set_sheet(Color c) {
  if (c == sheet_) return;
  sheet_ = c;
  queue_redraw();
}

void Overlay::paint(const Paint& p) {
  // Skips only the painting; an overlay without a visible sheet still takes the pointer.
  if (sheet_.a <= 0.0) return;
  Vec2 o = p.origin;
  Vec2 e = o + size();
  Vec2 pts[4] = {o, {e.x, o.y}, e, {o.x, e.y}};
  p.canvas.polygon(pts, faded(sheet_, p.alpha));
}

}  // namespace ui
