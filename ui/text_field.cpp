// Text fields. Editing only ever appends or removes at the end, so a
// removal takes off one whole UTF-8 code point.
#include "ui/text_field.h"

#include <algorithm>
#include <cmath>

#include "platform/core/clean_text.h"
#include "ui/root.h"
#include "ui/text.h"

namespace ui {

// Holds a field's text and IME composition, edits them and paints them with the caret. Typed text
// goes from on_text through insert, which filters and shortens it, to edited, which repaints and
// tells the listener. Focus requests go to the Root, and on_focus records the outcome in focused_,
// which picks the box style and shows the caret. Both paint methods show text_ followed by
// composition_. The picture is cached, so a change to anything painted must call queue_redraw.
TextInput::TextInput(int font_size) : size_px_(font_size) {
  set_takes_pointer(true);
  normal_box_.margin = Margins::all(8.0);
  focus_box_ = normal_box_;
}

void TextInput::set_text(std::string_view t) {
  std::string cut(t);
  if (max_length_ > 0) cut.resize(utf8_prefix_bytes(cut, max_length_));
  // Equal text is not enough to return early: a composition in progress still has to be dropped
  // and its picture repainted.
  if (cut == text_ && composition_.empty()) return;
  text_ = std::move(cut);
  composition_.clear();
  queue_redraw();
}

void TextInput::set_placeholder(std::string_view p) {
  if (p == placeholder_) return;
  placeholder_ = std::string(p);
  queue_redraw();
}

void TextInput::set_max_length(size_t chars) {
  max_length_ = chars;
  if (chars > 0 && utf8_length(text_) > chars) {
    text_.resize(utf8_prefix_bytes(text_, chars));
    queue_redraw();
  }
}

void TextInput::set_font_size(int size) {
  size_px_ = size;
  // The minimum size derives from the font size, so the layout must run again. set_font skips this
  // because measuring does not read the font.
  queue_layout();
  queue_redraw();
}

void TextInput::set_font(const Font& f) {
  font_ = f;
  queue_redraw();
}

void TextInput::set_text_color(Color c) {
  text_color_ = c;
  queue_redraw();
}

void TextInput::set_placeholder_color(Color c) {
  placeholder_color_ = c;
  queue_redraw();
}

void TextInput::set_styles(const StyleBox& normal, const StyleBox& focused) {
  normal_box_ = normal;
  focus_box_ = focused;
  queue_layout();
  queue_redraw();
}

void TextInput::grab_focus() {
  if (Root* r = root()) r->set_focus(this);
}

void TextInput::release_focus() {
  Root* r = root();
  // Checked so that a field without the focus cannot take it away from another one.
  if (r && r->focus() == this) r->set_focus(nullptr);
}

void TextInput::on_focus(bool on) {
  focused_ = on;
  if (!on) composition_.clear();
  queue_redraw();
}

void TextInput::edited() {
  queue_redraw();
  // Called through a copy, so a listener that replaces on_change_ does not destroy the function
  // while it runs.
  auto f = on_change_;
  if (f) f(text_);
}

void TextInput::insert(std::string_view s) {
  // Filtering comes before counting, so the limit applies to what clean_text returns. With a limit
  // of 10 and 8 present, 5 new code points are cut to 2.
  std::string clean = platform::clean_text(s, {.keep_newlines = keeps_newlines()});
  if (max_length_ > 0) {
    size_t have = utf8_length(text_);
    if (have >= max_length_) return;
    clean.resize(utf8_prefix_bytes(clean, max_length_ - have));
  }
  if (clean.empty()) return;
  text_ += clean;
  edited();
}

void TextInput::on_text(std::string_view s) {
  // Arriving text ends the composition, which is cleared first so it is not shown twice. The
  // redraw is queued here because insert may add nothing, and the old composition must still
  // vanish.
  composition_.clear();
  queue_redraw();
  insert(s);
}

void TextInput::on_composition(std::string_view s) {
  if (s == composition_) return;
  composition_ = std::string(s);
  queue_redraw();
}

bool TextInput::on_key(Key k) {
  switch (k) {
    // Counts as taken even when nothing is removed; the listener runs only after a real removal.
    case Key::Backspace:
      // While composing, the IME edits its own text.
      if (composition_.empty() && utf8_pop_back(text_)) edited();
      return true;
    case Key::Escape:
      release_focus();
      return true;
    case Key::Enter:
      return false;
  }
  return false;
}

// Takes the larger reach of the two boxes on each side, so the painted area does not depend on the
// focus.
Margins TextInput::paint_overflow() const {
  Margins a = normal_box_.overflow();
  Margins b = focus_box_.overflow();
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::max(a.right, b.right),
          std::max(a.bottom, b.bottom)};
}

// Uses the normal box only, so gaining focus needs no layout pass. Font size 16 with the default 8
// px margins gives a minimum of 32 by 35.2. The text itself does not count, so typing never
// resizes the field.
double TextInput::measure_width(Canvas&) {
  return normal_box_.margin.horizontal() + size_px_;
}

double TextInput::measure_height(Canvas&) {
  return normal_box_.margin.vertical() + line_height(size_px_);
}

void TextInput::paint_caret(const Paint& p, Vec2 baseline) const {
  // The two ends lie one font size apart: at 16 the caret runs from 13.6 above the baseline to 2.4
  // below it.
  Vec2 a = baseline + Vec2{1.0, -0.85 * size_px_};
  Vec2 b = baseline + Vec2{1.0, 0.15 * size_px_};
  p.canvas.segment(a, b, faded(text_color_, p.alpha), 2.0);
}

// ---- TextField

bool TextField::on_key(Key k) {
  if (k != Key::Enter) return TextInput::on_key(k);
  auto f = on_submit_;
  if (f) f(text_);
  return true;
}

void TextField::paint(const Paint& p) {
  const StyleBox& b = box();
  draw_box(p.canvas, {p.origin, size()}, b, p.alpha);
  Font font = font_or_default(font_);
  double inner_w = std::max(0.0, size().x - b.margin.horizontal());
  double inner_h = size().y - b.margin.vertical();
  // Centres the line in the space inside the margins. For height 36, margins 8 and size 16, the
  // spare 0.8 halves and floors to 0, so the baseline lies 8 + 14.4 = 22.4 below the top.
  Vec2 base = p.origin + Vec2{b.margin.left,
                              b.margin.top + std::floor((inner_h - line_height(size_px_)) * 0.5) +
                                  baseline_offset(size_px_)};
  std::string shown = text_ + composition_;
  if (shown.empty()) {
    if (!placeholder_.empty())
      p.canvas.text(font, base, placeholder_, 0.0, size_px_, faded(placeholder_color_, p.alpha));
    if (focused_) paint_caret(p, base);
    return;
  }
  // Keep the end in view: drop code points from the front until the rest fits.
  size_t cut = 0;
  while (cut < shown.size() &&
         p.canvas.text_width(font, std::string_view(shown).substr(cut), size_px_) > inner_w) {
    // Steps over the continuation bytes too, so the visible part never starts in the middle of a
    // code point.
    ++cut;
    while (cut < shown.size() && (static_cast<unsigned char>(shown[cut]) & 0xC0u) == 0x80u) ++cut;
  }
  std::string_view visible = std::string_view(shown).substr(cut);
  p.canvas.text(font, base, visible, 0.0, size_px_, faded(text_color_, p.alpha));
  double end_x = p.canvas.text_width(font, visible, size_px_);
  if (!composition_.empty()) {
    // Underline the composition so it reads as not yet typed.
    double comp_w = std::min(end_x, p.canvas.text_width(font, composition_, size_px_));
    // The composition is the tail of the shown text, so its underline ends at end_x. Its width is
    // capped at the visible width for when the composition itself lost its front.
    Vec2 u{base.x + end_x - comp_w, base.y + 0.15 * size_px_};
    p.canvas.segment(u, u + Vec2{comp_w, 0.0}, faded(text_color_, p.alpha), 1.5);
  }
  if (focused_) paint_caret(p, base + Vec2{end_x, 0.0});
}

// ---- TextArea

bool TextArea::on_key(Key k) {
  if (k != Key::Enter) return TextInput::on_key(k);
  // Enter during a composition is taken but adds no break. Otherwise the break goes through
  // insert, so it counts towards the maximum length and reaches the listener.
  if (composition_.empty()) insert("\n");
  return true;
}

void TextArea::paint(const Paint& p) {
  const StyleBox& b = box();
  draw_box(p.canvas, {p.origin, size()}, b, p.alpha);
  Font font = font_or_default(font_);
  // Kept at 1 or more because wrap_text reads a width of 0 as "do not wrap".
  double inner_w = std::max(1.0, size().x - b.margin.horizontal());
  double inner_h = size().y - b.margin.vertical();
  double lh = line_height(size_px_);
  Vec2 top_left = p.origin + Vec2{b.margin.left, b.margin.top};
  std::string shown = text_ + composition_;
  if (shown.empty()) {
    Vec2 base = top_left + Vec2{0.0, baseline_offset(size_px_)};
    if (!placeholder_.empty()) {
      auto lines = wrap_text(p.canvas, font, size_px_, placeholder_, inner_w, true);
      for (size_t i = 0; i < lines.size() && double(i + 1) * lh <= inner_h + 0.5; ++i)
        p.canvas.text(font, base + Vec2{0.0, double(i) * lh}, lines[i], 0.0, size_px_,
                      faded(placeholder_color_, p.alpha));
    }
    if (focused_) paint_caret(p, base);
    return;
  }
  auto lines = wrap_text(p.canvas, font, size_px_, shown, inner_w, true);
  // The extra 0.5 absorbs rounding when lines fill the height exactly. An inner height of 100 at
  // size 16 fits 5 lines of 19.2, so with 7 lines drawing starts at index 2. At least one line
  // always shows.
  size_t fit = std::max<size_t>(1, size_t(std::floor((inner_h + 0.5) / lh)));
  size_t first = lines.size() > fit ? lines.size() - fit : 0;
  Color col = faded(text_color_, p.alpha);
  Vec2 base;
  for (size_t i = first; i < lines.size(); ++i) {
    base = top_left + Vec2{0.0, double(i - first) * lh + baseline_offset(size_px_)};
    if (!lines[i].empty()) p.canvas.text(font, base, lines[i], 0.0, size_px_, col);
  }
  // After the loop base is the last line's baseline. wrap_text returns at least one line and fit
  // is at least 1, so both base and lines.back() are valid here.
  if (focused_) paint_caret(p, base + Vec2{p.canvas.text_width(font, lines.back(), size_px_), 0.0});
}

}  // namespace ui
