// Editable text: a one-line field (Enter submits) and a multi-line field
// (Enter breaks the line, lines wrap at the field's edge). Both take typed
// text and IME composition from the root while they hold the keyboard focus,
// which a press on them gives; the caret stays at the end of the text.
#pragma once

#include <functional>
#include <string>

#include "drawing/crude.h"
#include "ui/widget.h"

namespace ui {

class TextInput : public Widget {
 public:
  // Replaces the text (cut to the maximum length) and drops any composition.
  void set_text(std::string_view t);
  const std::string& text() const { return text_; }
  // Text being composed in the IME, shown after the text but not part of it yet.
  const std::string& composition() const { return composition_; }
  void set_placeholder(std::string_view p);
  const std::string& placeholder() const { return placeholder_; }
  // In code points; 0 = no limit.
  void set_max_length(size_t chars);
  void set_font_size(int size);
  void set_font(const Font& f);
  void set_text_color(Color c);
  void set_placeholder_color(Color c);
  void set_styles(const StyleBox& normal, const StyleBox& focused);
  // Called after every edit the player makes (not after set_text).
  void set_on_change(std::function<void(const std::string&)> f) { on_change_ = std::move(f); }

  void grab_focus();
  void release_focus();
  bool has_focus() const { return focused_; }

 protected:
  explicit TextInput(int font_size);
  // Adds typed text at the end, cut to the maximum length.
  void insert(std::string_view s);
  virtual bool keeps_newlines() const = 0;
  void edited();

  bool focusable() const override { return true; }
  void on_focus(bool on) override;
  void on_text(std::string_view s) override;
  void on_composition(std::string_view s) override;
  bool on_key(Key k) override;
  bool cached() const override { return true; }
  Margins paint_overflow() const override;
  double measure_width(Canvas& c) override;
  double measure_height(Canvas& c) override;
  const StyleBox& box() const { return focused_ ? focus_box_ : normal_box_; }
  // Draws the caret after the last shown character.
  void paint_caret(const Paint& p, Vec2 baseline) const;

  std::string text_;
  std::string composition_;
  std::string placeholder_;
  size_t max_length_ = 0;
  int size_px_;
  std::optional<Font> font_;
  Color text_color_ = crude::INK;
  Color placeholder_color_{0.55, 0.55, 0.55, 1};
  StyleBox normal_box_;
  StyleBox focus_box_;
  bool focused_ = false;
  std::function<void(const std::string&)> on_change_;
};

// One line; the part that does not fit shows its end. Enter calls the submit
// callback with the text (the focus stays).
class TextField : public TextInput {
 public:
  explicit TextField(int font_size = 16) : TextInput(font_size) {}
  void set_on_submit(std::function<void(const std::string&)> f) { on_submit_ = std::move(f); }

 protected:
  bool keeps_newlines() const override { return false; }
  bool on_key(Key k) override;
  void paint(const Paint& p) override;

 private:
  std::function<void(const std::string&)> on_submit_;
};

// Several lines, wrapped at spaces (and inside words too long for a line);
// when they do not fit, the last ones show. Enter inserts a line break.
class TextArea : public TextInput {
 public:
  explicit TextArea(int font_size = 16) : TextInput(font_size) {}

 protected:
  bool keeps_newlines() const override { return true; }
  bool on_key(Key k) override;
  void paint(const Paint& p) override;
};

}  // namespace ui
