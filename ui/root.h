// The top of a widget tree: the viewport-sized layer the game's HUD lives on.
// It runs the layout pass when something changed, draws the tree, routes the
// pointer to the topmost control that takes it, and holds the keyboard focus
// for the text fields.
#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "ui/widget.h"

namespace ui {

class Root : public Widget {
 public:
  // Without graphics nothing is cached and layout needs a canvas to measure with.
  explicit Root(Graphics* graphics = nullptr);
  ~Root() override;

  void set_viewport(Vec2 size);
  Vec2 viewport() const { return viewport_; }
  // The font of every widget that has none of its own.
  void set_default_font(const Font& f);
  const Font& default_font() const { return default_font_; }

  // Lays the tree out when something asked for it; measuring uses a small
  // surface's canvas (or the given canvas).
  void layout();
  void layout(Canvas& measure);
  bool layout_pending() const { return layout_dirty_; }
  // Counts finished layout passes.
  uint64_t layout_generation() const { return layout_generation_; }

  // Draws the whole tree in logical pixels; scale is the canvas's device
  // pixels per logical pixel (the canvas's transform is set to it).
  void draw(Canvas& c, double scale = 1.0);

  // ---- Pointer, in logical viewport pixels. Each returns whether a control took it.
  bool press(Vec2 pos);
  // The control that took the press gets the release; true when there was one.
  bool release(Vec2 pos);
  // Drags the control holding the press (true), or else moves the hover.
  bool motion(Vec2 pos);
  // Wheel notches, positive away from the user (the view moves up).
  bool wheel(Vec2 pos, double steps);
  // Drops a press in progress without a release.
  void cancel_pointer();
  // The topmost visible widget under pos that takes presses, or null.
  Widget* widget_at(Vec2 pos);
  Widget* hovered() const { return hover_; }

  // ---- Text, for the focused text field. Each returns whether a field took it.
  bool text_input(std::string_view utf8);
  bool text_editing(std::string_view composition);
  bool key(Key k);
  void set_focus(Widget* w);  // null takes the focus away
  Widget* focus() const { return focus_; }
  // Called when a text field gains the focus / when no field has it any more
  // (to open and close the on-screen keyboard or the IME).
  std::function<void()> on_start_text_input;
  std::function<void()> on_stop_text_input;

  Graphics* graphics() const { return graphics_; }

 private:
  friend class Widget;
  void forget(Widget* w);
  Widget* find(Widget& w, Vec2 local, bool wheel, double steps);
  Widget* focus_target();

  Graphics* graphics_;
  std::unique_ptr<Surface> measure_surface_;
  Vec2 viewport_{720, 1280};
  Font default_font_;
  bool layout_dirty_ = true;
  uint64_t layout_generation_ = 0;

  Widget* captured_ = nullptr;
  Widget* hover_ = nullptr;
  Widget* focus_ = nullptr;
};

}  // namespace ui
