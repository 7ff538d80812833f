// The widget base: tree ownership, the layout steps' defaults (free
// placement), cached painting and the bookkeeping that tells the root and the
// scroll areas that something changed.
#include "ui/widget.h"

#include <algorithm>
#include <cmath>

#include "ui/root.h"

namespace ui {

// Maintains the widget tree, sizes and places it, and draws it through per-widget cached pictures.
// A parent owns its children, and parent_ is the plain link back that leads to the root. Changes
// travel up: setters flag the ancestors and, where geometry is concerned, mark the root's layout
// as due. Layout travels down in separate width and height steps, which lets a height be measured
// once widths are placed. Drawing goes from draw_tree to draw_self, then on to the children.
Widget::~Widget() {
  clear_children();
  // By now a root's own Root part is already destroyed, so it must not call forget on itself.
  if (!is_root_) {
    if (Root* r = root()) r->forget(this);
  }
}

// w must not be null; add_child turns null away before it gets here.
void Widget::adopt(std::unique_ptr<Widget> w) {
  w->parent_ = this;
  children_.push_back(std::move(w));
  queue_layout();
}

Widget* Widget::add_child(std::unique_ptr<Widget> w) {
  if (!w) return nullptr;
  Widget* raw = w.get();
  adopt(std::move(w));
  return raw;
}

void Widget::remove(Widget* child) {
  auto it = std::find_if(children_.begin(), children_.end(),
                         [child](const std::unique_ptr<Widget>& c) { return c.get() == child; });
  if (it == children_.end()) return;
  // Destroyed while still linked, so it can unregister itself from the root.
  std::unique_ptr<Widget> doomed = std::move(*it);
  // The slot is erased before the child is destroyed, so the list holds no null entry while
  // destructors run.
  children_.erase(it);
  doomed.reset();
  queue_layout();
}

void Widget::clear_children() {
  if (children_.empty()) return;
  // Moved out first, so code that walks children_ during the destruction finds an empty list. The
  // children's parent_ links still work, and each can reach the root to be forgotten.
  std::vector<std::unique_ptr<Widget>> doomed = std::move(children_);
  children_.clear();
  doomed.clear();
  queue_layout();
}

// Null for a tree not attached to a root. Nothing is stored, so moving a subtree leaves no stale
// root pointer behind.
Root* Widget::root() {
  Widget* w = this;
  while (w->parent_) w = w->parent_;
  return w->is_root_ ? static_cast<Root*>(w) : nullptr;
}

void Widget::set_position(Vec2 p) {
  if (p == pos_) return;
  pos_ = p;
  queue_layout();
}

void Widget::set_size(Vec2 s) {
  if (s == req_size_) return;
  // Only a request: place_free_x and place_free_y turn it into size_, never below the measured
  // minimum, and ignore it for a child that fills its parent.
  req_size_ = s;
  queue_layout();
}

void Widget::set_min_size(Vec2 s) {
  if (s == custom_min_) return;
  custom_min_ = s;
  queue_layout();
}

void Widget::set_fill_parent(bool on, Margins inset) {
  fill_parent_ = on;
  fill_inset_ = inset;
  queue_layout();
}

void Widget::set_expand_h(bool on) {
  expand_h_ = on;
  queue_layout();
}
void Widget::set_expand_v(bool on) {
  expand_v_ = on;
  queue_layout();
}
void Widget::set_align_h(Align a) {
  align_h_ = a;
  queue_layout();
}
void Widget::set_align_v(Align a) {
  align_v_ = a;
  queue_layout();
}

Vec2 Widget::global_position() const {
  Vec2 p;
  for (const Widget* w = this; w; w = w->parent_) p += w->pos_;
  return p;
}

void Widget::set_visible(bool on) {
  if (on == visible_) return;
  visible_ = on;
  // Hidden children are skipped when measuring and placing, so their sizes may be out of date when
  // they are shown again.
  queue_layout();
}

bool Widget::visible_in_tree() const {
  for (const Widget* w = this; w; w = w->parent_)
    if (!w->visible_) return false;
  return true;
}

void Widget::set_opacity(double a) {
  a = std::clamp(a, 0.0, 1.0);
  if (a == opacity_) return;
  opacity_ = a;
  // The cached picture stays valid because opacity is applied when it is copied to the canvas.
  mark_changed();
}

void Widget::queue_redraw() {
  // Only this widget's own picture is dropped; children and ancestors have their own, and
  // ancestors merely get the changed flag.
  cache_valid_ = false;
  mark_changed();
}

// Leaves the cached picture alone; set_child_x and set_child_y drop it if the pass really changes
// the size.
void Widget::queue_layout() {
  mark_changed();
  if (Root* r = root()) r->layout_dirty_ = true;
}

void Widget::mark_changed() {
  for (Widget* w = this; w; w = w->parent_) w->subtree_changed_ = true;
}

Font Widget::font_or_default(const std::optional<Font>& own) const {
  if (own) return *own;
  const Widget* w = this;
  while (w->parent_) w = w->parent_;
  return w->is_root_ ? static_cast<const Root*>(w)->default_font() : Font{};
}

// ---- Layout

double Widget::measure_width(Canvas&) {
  return 0.0;
}
double Widget::measure_height(Canvas&) {
  return 0.0;
}

void Widget::place_x() {
  for (auto& c : children_)
    if (c->visible_) place_free_x(*c);
}

void Widget::place_y() {
  for (auto& c : children_)
    if (c->visible_) place_free_y(*c);
}

// A child that moves or resizes marks its ancestors, so that a scroll area
// above it repaints its view.
void Widget::set_child_x(Widget& child, double x, double w) {
  if (child.pos_.x == x && child.size_.x == w) return;
  child.pos_.x = x;
  // A move keeps the picture, which is painted relative to the widget's origin; only a new size
  // makes it stale.
  if (child.size_.x != w) {
    child.size_.x = w;
    child.cache_valid_ = false;
  }
  child.mark_changed();
}

void Widget::set_child_y(Widget& child, double y, double h) {
  if (child.pos_.y == y && child.size_.y == h) return;
  child.pos_.y = y;
  if (child.size_.y != h) {
    child.size_.y = h;
    child.cache_valid_ = false;
  }
  child.mark_changed();
}

void Widget::place_free_x(Widget& c) {
  // The parent's size_ must be final by now. In a parent 300 wide with insets of 10, a filling
  // child gets 280; with a minimum width of 290 it gets 290 and reaches past the right inset.
  if (c.fill_parent_)
    set_child_x(c, c.fill_inset_.left, std::max(c.min_w_, size_.x - c.fill_inset_.horizontal()));
  else
    set_child_x(c, c.pos_.x, std::max(c.req_size_.x, c.min_w_));
}

void Widget::place_free_y(Widget& c) {
  if (c.fill_parent_)
    set_child_y(c, c.fill_inset_.top, std::max(c.min_h_, size_.y - c.fill_inset_.vertical()));
  else
    set_child_y(c, c.pos_.y, std::max(c.req_size_.y, c.min_h_));
}

// Children come first so that a container's measure_width can read their min_w_. The custom
// minimum can raise the measured value but not lower it.
void Widget::measure_width_tree(Canvas& c) {
  for (auto& ch : children_)
    if (ch->visible_) ch->measure_width_tree(c);
  min_w_ = std::max(custom_min_.x, measure_width(c));
}

// Parent first, the reverse of measuring: place_x sets the children's widths, which they need to
// place their own children.
void Widget::place_x_tree() {
  place_x();
  for (auto& ch : children_)
    if (ch->visible_) ch->place_x_tree();
}

void Widget::measure_height_tree(Canvas& c) {
  for (auto& ch : children_)
    if (ch->visible_) ch->measure_height_tree(c);
  min_h_ = std::max(custom_min_.y, measure_height(c));
}

void Widget::place_y_tree() {
  place_y();
  for (auto& ch : children_)
    if (ch->visible_) ch->place_y_tree();
}

void Widget::invalidate_caches_tree() {
  cache_valid_ = false;
  subtree_changed_ = true;
  // Hidden children are included, or they would reappear with an old picture.
  for (auto& ch : children_) ch->invalidate_caches_tree();
}

// ---- Drawing

void Widget::draw_tree(const DrawPass& d, Vec2 origin) {
  if (!visible_) return;
  // Opacities multiply down the tree: 0.5 inside 0.5 draws at 0.25, and 0 skips the whole subtree.
  double a = d.alpha * opacity_;
  if (a <= 0.0) return;
  DrawPass mine = d;
  mine.alpha = a;
  draw_self(mine, origin);
  draw_children(mine, origin);
}

void Widget::draw_children(const DrawPass& d, Vec2 origin) {
  // Drawn in list order, so later children cover earlier ones.
  for (auto& ch : children_) ch->draw_tree(d, origin + ch->pos_);
}

void Widget::draw_self(const DrawPass& d, Vec2 origin) {
  Margins m = paint_overflow();
  Rect reach{{origin.x - m.left, origin.y - m.top},
             {size_.x + m.horizontal(), size_.y + m.vertical()}};
  // Skips this widget's own painting only; draw_tree still visits the children, which may lie
  // outside their parent's rectangle.
  if (reach.pos.x >= d.clip.end().x || reach.pos.y >= d.clip.end().y ||
      reach.end().x <= d.clip.pos.x || reach.end().y <= d.clip.pos.y)
    return;
  Canvas& c = *d.canvas;
  double scale = d.scale;
  if (!cached() || !d.graphics) {
    paint(Paint{c, origin, scale, d.alpha});
    return;
  }
  int pw = int(std::ceil(reach.size.x * scale));
  int ph = int(std::ceil(reach.size.y * scale));
  if (pw <= 0 || ph <= 0) return;
  if (!cache_valid_ || cache_scale_ != scale || !cache_) {
    // Surfaces are rounded up so that a label whose text grows by a glyph
    // usually repaints into the surface it already has.
    bool fits = cache_ && cache_->width() >= pw && cache_->height() >= ph;
    bool wasteful = cache_ && (cache_->width() > 2 * pw + 64 || cache_->height() > 2 * ph + 64);
    // A picture of 100 by 30 device pixels gets a 128 by 32 surface. One wider than 264 or higher
    // than 124 counts as wasteful for it and is replaced.
    if (!fits || wasteful)
      cache_ = d.graphics->make_surface((pw + 31) / 32 * 32, (ph + 15) / 16 * 16);
    if (!cache_) {
      paint(Paint{c, origin, scale, d.alpha});
      return;
    }
    // The surface may be a reused one that still holds the previous picture.
    cache_->clear();
    // Made on a drawing thread where there are any: a frame asks for its
    // widgets' new pictures before it paints them (see Game::render).
    cache_->draw_ahead([&](Canvas& sc) {
      sc.set_transform({0, 0}, 0.0, {scale, scale});
      // Painted at full alpha because draw_surface applies d.alpha; using it here too would fade
      // twice. The origin is shifted by the left and top overflow so a shadow there lands inside
      // the surface.
      paint(Paint{sc, {m.left, m.top}, scale, 1.0});
    });
    cache_valid_ = true;
    cache_scale_ = scale;
  }
  // Whole device pixels, so the copy stays sharp.
  Vec2 at{std::round(reach.pos.x * scale) / scale, std::round(reach.pos.y * scale) / scale};
  // The surface holds device pixels while the canvas works in logical ones, hence the 1 / scale:
  // at scale 2, 200 surface pixels cover 100 logical.
  c.draw_surface(*cache_, at, {1.0 / scale, 1.0 / scale}, platform::Filter::Bilinear, d.alpha);
}

// ---- Input

bool Widget::hit(Vec2 local) const {
  // Tests the layout rectangle alone, so the overflow where a shadow is painted does not count as
  // a hit.
  return Rect{{0, 0}, size_}.contains(local);
}

}  // namespace ui
