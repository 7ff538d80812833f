// Labels, buttons, progress bars and drawing areas. Text is measured during
// the layout pass (with the root's measuring canvas) and the resulting lines
// are kept, so painting a cached surface needs no measuring at all.
#include "ui/controls.h"

#include <algorithm>
#include <cmath>

#include "ui/text.h"

namespace ui {

namespace {

// A block taller than the room gets a negative offset: End pushes all the excess out at the top,
// Center about half of it. Fill is treated as Center.
double block_top(Align valign, double room, double block) {
  switch (valign) {
    case Align::Begin:
      return 0.0;
    case Align::End:
      return room - block;
    default:
      return std::floor((room - block) * 0.5);
  }
}

}  // namespace

// ---- Label

Label::Label(std::string text, int size, Color color)
    : text_(std::move(text)), size_px_(size), color_(color) {}

// Common to every setter that can change the size of the text. Line widths are 0 or more, so -1
// matches none and forces measure_height to break the lines again.
void Label::changed_text() {
  measured_ = false;
  lines_for_width_ = -1.0;
  queue_layout();
  queue_redraw();
}

void Label::set_text(std::string_view t) {
  if (t == text_) return;
  text_ = std::string(t);
  changed_text();
}

void Label::set_font_size(int size) {
  if (size == size_px_) return;
  size_px_ = size;
  changed_text();
}

void Label::set_font(const Font& f) {
  font_ = f;
  changed_text();
}

void Label::set_wrap(bool on) {
  if (on == wrap_) return;
  wrap_ = on;
  changed_text();
}

void Label::set_color(Color c) {
  if (c == color_) return;
  // Colour does not affect measurements, so a repaint is enough.
  color_ = c;
  queue_redraw();
}

void Label::set_outline(double width, Color color) {
  if (width == outline_ && color == outline_color_) return;
  outline_ = width;
  outline_color_ = color;
  queue_redraw();
}

void Label::set_text_align(Align a) {
  if (a == align_) return;
  align_ = a;
  // No layout is needed because paint works out each line's x from the kept line widths.
  queue_redraw();
}

void Label::set_text_valign(Align a) {
  if (a == valign_) return;
  valign_ = a;
  queue_redraw();
}

double Label::measure_width(Canvas& c) {
  Font f = font_or_default(font_);
  // The font is resolved on each call and compared with the one last measured, so a label without
  // a font of its own also notices a changed default.
  if (!measured_ || !(f == measured_font_)) {
    natural_w_ = wrap_ ? widest_word(c, f, size_px_, text_) : widest_line(c, f, size_px_, text_);
    measured_font_ = f;
    measured_ = true;
    // The kept lines were broken with the old font, so they go even if the width stays the same.
    lines_for_width_ = -1.0;
  }
  return natural_w_;
}

double Label::measure_height(Canvas& c) {
  // Heights are measured after widths have been placed, so size().x is already the final width.
  // Without wrapping, 0 is passed, and a change of width then causes no new line breaking.
  double width = wrap_ ? size().x : 0.0;
  if (lines_for_width_ != width) {
    // Uses the font that measure_width stored, so the width must have been measured first.
    lines_ = wrap_text(c, measured_font_, size_px_, text_, width);
    // Must match lines_ index for index, because paint aligns line i with line_widths_[i].
    line_widths_.clear();
    for (const auto& l : lines_)
      line_widths_.push_back(l.empty() ? 0.0 : c.text_width(measured_font_, l, size_px_));
    lines_for_width_ = width;
    queue_redraw();
  }
  return double(lines_.size()) * line_height(size_px_);
}

Margins Label::paint_overflow() const {
  // Room for glyphs and outline that reach outside the label's rectangle: size 16 with an outline
  // of 2 gives 2 + 4.8, rounded up to 7.
  return Margins::all(std::ceil(outline_ + 0.3 * size_px_));
}

void Label::paint(const Paint& p) {
  double lh = line_height(size_px_);
  double top = block_top(valign_, size().y, double(lines_.size()) * lh);
  Color fill = faded(color_, p.alpha);
  Color ink = faded(outline_color_, p.alpha);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].empty()) continue;
    double x = 0.0;
    // Begin and Fill both leave x at 0.
    if (align_ == Align::Center) x = (size().x - line_widths_[i]) * 0.5;
    if (align_ == Align::End) x = size().x - line_widths_[i];
    Vec2 at = p.origin + Vec2{x, top + double(i) * lh + baseline_offset(size_px_)};
    if (outline_ > 0.0)
      p.canvas.outlined_text(measured_font_, at, lines_[i], 0.0, size_px_, fill, outline_, ink);
    else
      p.canvas.text(measured_font_, at, lines_[i], 0.0, size_px_, fill);
  }
}

// ---- Button

Button::Button(std::string caption, int font_size)
    : caption_(std::move(caption)), size_px_(font_size) {
  set_takes_pointer(true);
  looks_[Disabled].text = {0.43, 0.43, 0.43, 1};
}

void Button::set_text(std::string_view t) {
  if (t == caption_) return;
  caption_ = std::string(t);
  measured_ = false;
  lines_for_width_ = -1.0;
  queue_layout();
  queue_redraw();
}

void Button::set_font_size(int size) {
  if (size == size_px_) return;
  size_px_ = size;
  measured_ = false;
  lines_for_width_ = -1.0;
  queue_layout();
  queue_redraw();
}

void Button::set_font(const Font& f) {
  font_ = f;
  measured_ = false;
  lines_for_width_ = -1.0;
  queue_layout();
  queue_redraw();
}

void Button::set_wrap(bool on) {
  if (on == wrap_) return;
  wrap_ = on;
  measured_ = false;
  lines_for_width_ = -1.0;
  queue_layout();
  queue_redraw();
}

void Button::set_look(State s, const Look& look) {
  if (look == looks_[s]) return;
  // The content margins of the normal look decide the button's size.
  if (s == Normal && !(look.box.margin == looks_[Normal].box.margin)) queue_layout();
  // Stored only after the margin comparison above, which needs the old look.
  looks_[s] = look;
  queue_redraw();
}

void Button::set_looks(const Look& normal, const Look& hover, const Look& pressed,
                       const Look& disabled) {
  set_look(Normal, normal);
  set_look(Hover, hover);
  set_look(Pressed, pressed);
  set_look(Disabled, disabled);
}

void Button::set_disabled(bool on) {
  if (on == disabled_) return;
  disabled_ = on;
  refresh_state();
}

Button::State Button::state() const {
  // The order of these tests is the priority: disabled hides a held press, and a press held inside
  // hides hover. While a press is held, Root::motion sends only drags, so hover_ keeps its value
  // from before the press.
  if (disabled_) return Disabled;
  if (held_ && held_inside_) return Pressed;
  if (hover_) return Hover;
  return Normal;
}

void Button::refresh_state() {
  State s = state();
  // shown_ is the state that paint uses, so flags that change without changing the resulting state
  // cost no repaint.
  if (s == shown_) return;
  shown_ = s;
  queue_redraw();
}

void Button::activate() {
  // A disabled button still receives presses; the action is refused here. This also covers a
  // button that was disabled between press and release.
  if (disabled_) return;
  // A copy: the action may replace this button's action or remove the button.
  auto f = action_;
  if (f) f();
}

void Button::on_press(Vec2) {
  held_ = true;
  held_inside_ = true;
  refresh_state();
  // Kept last because the action may remove this button, after which no member may be touched. The
  // look is refreshed before it for the same reason.
  if (on_press_) activate();
}

void Button::on_release(Vec2, bool inside) {
  held_ = false;
  refresh_state();
  // A button that fires on the press has already run its action. Otherwise inside decides, and
  // Root::release makes it false for a button that has been hidden meanwhile.
  if (!on_press_ && inside) activate();
}

void Button::on_drag(Vec2 local) {
  // Follows the pointer both ways: sliding off drops the pressed look, sliding back restores it.
  held_inside_ = hit(local);
  refresh_state();
}

void Button::on_hover(bool on) {
  hover_ = on;
  refresh_state();
}

// Ends the hold without running the action, as when Root::press finds an earlier press still
// captured.
void Button::on_cancel() {
  held_ = false;
  refresh_state();
}

double Button::measure_width(Canvas& c) {
  Font f = font_or_default(font_);
  if (!measured_ || !(f == measured_font_)) {
    word_w_ = wrap_ ? widest_word(c, f, size_px_, caption_) : widest_line(c, f, size_px_, caption_);
    measured_font_ = f;
    measured_ = true;
    lines_for_width_ = -1.0;
  }
  // Rounded up so the widest word still fits after layout: a word of 40.2 with margins of 20 asks
  // for 61, which leaves 41 inside.
  return std::ceil(word_w_) + looks_[Normal].box.margin.horizontal();
}

double Button::measure_height(Canvas& c) {
  const Margins& m = looks_[Normal].box.margin;
  // 0 means no wrapping, so a wrapping button narrower than its margins must still pass at least
  // 1.
  double width = wrap_ ? std::max(1.0, size().x - m.horizontal()) : 0.0;
  if (lines_for_width_ != width) {
    lines_ = wrap_text(c, measured_font_, size_px_, caption_, width);
    lines_for_width_ = width;
    queue_redraw();
  }
  return double(lines_.size()) * line_height(size_px_) + m.vertical();
}

Margins Button::paint_overflow() const {
  // Takes the largest overflow over all four looks, not just the one shown, so the value does not
  // depend on the button's state.
  Margins o;
  for (const Look& l : looks_) {
    Margins b = l.box.overflow();
    o = {std::max(o.left, b.left), std::max(o.top, b.top), std::max(o.right, b.right),
         std::max(o.bottom, b.bottom)};
  }
  return o;
}

void Button::paint(const Paint& p) {
  const Look& l = looks_[shown_];
  draw_box(p.canvas, {p.origin, size()}, l.box, p.alpha);
  // The margins of the shown look position the caption, but the lines were wrapped to the inner
  // width of the Normal look. Different margins in another look shift the text without breaking it
  // anew.
  const Margins& m = l.box.margin;
  double inner_w = size().x - m.horizontal();
  double lh = line_height(size_px_);
  double top =
      m.top + block_top(Align::Center, size().y - m.vertical(), double(lines_.size()) * lh);
  Color col = faded(l.text, p.alpha);
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].empty()) continue;
    // Label passes 0 as the width and works out x itself; here each line is handed over with the
    // inner width, kept at 1 or more so that a very narrow button does not pass 0.
    Vec2 at = p.origin + Vec2{m.left, top + double(i) * lh + baseline_offset(size_px_)};
    p.canvas.text(measured_font_, at, lines_[i], std::max(1.0, inner_w), size_px_, col);
  }
}

// ---- ProgressBar

ProgressBar::ProgressBar(const StyleBox& background, const StyleBox& fill)
    : bg_(background), fill_(fill) {}

void ProgressBar::set_styles(const StyleBox& background, const StyleBox& fill) {
  bg_ = background;
  fill_ = fill;
  queue_redraw();
}

void ProgressBar::set_range(double min, double max) {
  min_ = min;
  max_ = max;
  queue_redraw();
}

double ProgressBar::ratio() const {
  // An empty or reversed range counts as unfilled, which also avoids dividing by zero.
  if (max_ <= min_) return 0.0;
  return std::clamp((value_ - min_) / (max_ - min_), 0.0, 1.0);
}

// The fill's width in quarter pixels: a change smaller than that is not repainted.
int ProgressBar::fill_key() const {
  // On a bar 200 wide, ratio 0.5 gives 400 and 0.5005 gives 400.4, which rounds to 400 as well, so
  // that step is not repainted.
  return int(std::lround(ratio() * size().x * 4.0));
}

void ProgressBar::set_value(double v) {
  if (v == value_) return;
  // Taken before value_ changes. The new value is stored even when no repaint follows, so many
  // tiny steps still repaint once the rounded key moves.
  int before = fill_key();
  value_ = v;
  if (fill_key() != before) queue_redraw();
}

Margins ProgressBar::paint_overflow() const {
  Margins a = bg_.overflow();
  Margins b = fill_.overflow();
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

void ProgressBar::paint(const Paint& p) {
  draw_box(p.canvas, {p.origin, size()}, bg_, p.alpha);
  double w = ratio() * size().x;
  // At the minimum the fill box is skipped altogether, since a box of zero width could still show
  // its overflow.
  if (w > 0.0) draw_box(p.canvas, {p.origin, {w, size().y}}, fill_, p.alpha);
}

// ---- DrawArea

DrawArea::DrawArea(DrawFn fn, Vec2 min_size) : fn_(std::move(fn)) {
  set_min_size(min_size);
}

void DrawArea::set_draw(DrawFn fn) {
  fn_ = std::move(fn);
  queue_redraw();
}

void DrawArea::set_cached(bool on) {
  cached_ = on;
  queue_redraw();
}

void DrawArea::set_overdraw(double px) {
  overdraw_ = px;
  queue_redraw();
}

void DrawArea::paint(const Paint& p) {
  if (!fn_) return;
  // Puts the callback's (0, 0) at the area's top-left corner; the origin is scaled because the
  // translation is in device pixels. The pass's own transform must be restored afterwards for
  // whatever is painted next.
  p.canvas.set_transform(p.origin * p.scale, 0.0, {p.scale, p.scale});
  fn_(p.canvas, size());
  p.restore_transform();
}

}  // namespace ui
