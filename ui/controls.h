// The leaf controls: labels (optionally outlined and wrapped), push buttons
// with a look per state, progress bars and drawing areas with a draw callback.
// Their appearance is cached as a surface and repainted only when what they
// show changes.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "drawing/crude.h"
#include "ui/widget.h"

namespace ui {

// Text in one colour with an optional outline drawn under it. Without
// wrapping it is as wide as its widest line; with wrapping its minimum width
// is its widest word (or the minimum size, whichever is larger) and it breaks
// lines at spaces to fit the width it is given. Never takes the pointer.
class Label : public Widget {
 public:
  explicit Label(std::string text = "", int size = 16, Color color = {0, 0, 0, 1});

  void set_text(std::string_view t);
  const std::string& text() const { return text_; }
  void set_font_size(int size);
  int font_size() const { return size_px_; }
  void set_color(Color c);
  Color color() const { return color_; }
  // Outline width in px (0 = none) and its colour.
  void set_outline(double width, Color color = crude::INK);
  void set_wrap(bool on);
  void set_font(const Font& f);
  // Where the lines sit across the label (Begin, Center, End) and where the
  // block of lines sits when the label is taller than its text.
  void set_text_align(Align a);
  void set_text_valign(Align a);
  // The lines as last laid out.
  const std::vector<std::string>& lines() const { return lines_; }

 protected:
  double measure_width(Canvas& c) override;
  double measure_height(Canvas& c) override;
  bool cached() const override { return true; }
  Margins paint_overflow() const override;
  void paint(const Paint& p) override;

 private:
  void changed_text();
  std::string text_;
  int size_px_;
  Color color_;
  double outline_ = 0.0;
  Color outline_color_ = crude::INK;
  bool wrap_ = false;
  std::optional<Font> font_;
  Align align_ = Align::Begin;
  Align valign_ = Align::Center;

  // Measurements, valid until the text, font or size changes.
  bool measured_ = false;
  Font measured_font_;
  double natural_w_ = 0.0;  // widest line, or widest word when wrapping
  std::vector<std::string> lines_;
  double lines_for_width_ = -1.0;
  std::vector<double> line_widths_;
};

// A push button: a style box and a caption per state, wrapping its caption at
// spaces to the width inside the box's content margins. It takes presses
// (also when disabled, so they go no further) and calls its action when a
// press is released over it and it is enabled. It never takes the keyboard
// focus and leaves a text field's focus alone.
class Button : public Widget {
 public:
  enum State { Normal = 0, Hover = 1, Pressed = 2, Disabled = 3 };
  struct Look {
    StyleBox box;
    Color text{0, 0, 0, 1};
    bool operator==(const Look&) const = default;
  };

  explicit Button(std::string caption = "", int font_size = 16);

  void set_text(std::string_view t);
  const std::string& text() const { return caption_; }
  void set_font_size(int size);
  int font_size() const { return size_px_; }
  void set_font(const Font& f);
  void set_look(State s, const Look& look);
  void set_looks(const Look& normal, const Look& hover, const Look& pressed, const Look& disabled);
  const Look& look(State s) const { return looks_[s]; }
  void set_wrap(bool on);
  void set_disabled(bool on);
  bool disabled() const { return disabled_; }
  void set_action(std::function<void()> f) { action_ = std::move(f); }
  // Fire on the press itself rather than on the release.
  void set_action_on_press(bool on) { on_press_ = on; }
  // Calls the action as a release over the button would (when enabled).
  void activate();
  State state() const;

 protected:
  double measure_width(Canvas& c) override;
  double measure_height(Canvas& c) override;
  bool cached() const override { return true; }
  Margins paint_overflow() const override;
  void paint(const Paint& p) override;
  void on_press(Vec2 local) override;
  void on_release(Vec2 local, bool inside) override;
  void on_drag(Vec2 local) override;
  void on_hover(bool on) override;
  void on_cancel() override;
  bool keeps_focus() const override { return true; }

 private:
  void refresh_state();
  std::string caption_;
  int size_px_;
  std::optional<Font> font_;
  std::array<Look, 4> looks_;
  bool wrap_ = true;
  bool disabled_ = false;
  bool hover_ = false;
  bool held_ = false;
  bool held_inside_ = false;
  bool on_press_ = false;
  State shown_ = Normal;
  std::function<void()> action_;

  bool measured_ = false;
  Font measured_font_;
  double word_w_ = 0.0;
  std::vector<std::string> lines_;
  double lines_for_width_ = -1.0;
};

// A bar filled in proportion to value within [min, max]: the background box
// over the whole bar, the fill box over the filled part. Never takes the pointer.
class ProgressBar : public Widget {
 public:
  ProgressBar(const StyleBox& background = {}, const StyleBox& fill = {});
  void set_styles(const StyleBox& background, const StyleBox& fill);
  void set_range(double min, double max);
  void set_value(double v);
  double value() const { return value_; }
  // The filled fraction, 0..1.
  double ratio() const;
  void set_ratio(double r) { set_value(min_ + r * (max_ - min_)); }

 protected:
  bool cached() const override { return true; }
  Margins paint_overflow() const override;
  void paint(const Paint& p) override;

 private:
  int fill_key() const;
  StyleBox bg_;
  StyleBox fill_;
  double min_ = 0.0;
  double max_ = 1.0;
  double value_ = 0.0;
};

// A rectangle the game draws into with a callback, in the area's own
// coordinates (origin at its top-left, the given size). Cached: the callback
// runs again only after queue_redraw() (or a resize). Uncached areas run it at
// every draw, which suits art that changes every frame.
class DrawArea : public Widget {
 public:
  using DrawFn = std::function<void(Canvas&, Vec2 size)>;
  explicit DrawArea(DrawFn fn = {}, Vec2 min_size = {0, 0});
  void set_draw(DrawFn fn);
  void set_cached(bool on);
  // How far the callback may draw outside the rectangle and still be kept.
  void set_overdraw(double px);

 protected:
  bool cached() const override { return cached_; }
  Margins paint_overflow() const override { return Margins::all(overdraw_); }
  void paint(const Paint& p) override;

 private:
  DrawFn fn_;
  bool cached_ = true;
  double overdraw_ = 0.0;
};

}  // namespace ui
