// The Cairo implementation of the drawing target: a canvas over a cairo
// context, off-screen ARGB32 image surfaces with their own canvas, and the
// Graphics service that makes them. Text goes through a shared TextEngine.
#pragma once

#include <cairo.h>

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cairo/text_engine.h"
#include "platform/core/canvas.h"

namespace platform {

struct DrawingWork;

class CairoCanvas : public Canvas {
 public:
  // Draws through cr (referenced, not taken over); every transform builds on
  // cr's matrix at this point.
  explicit CairoCanvas(cairo_t* cr, std::shared_ptr<TextEngine> text = {});
  // Draws into target, for instance the frame surface the presenter shows.
  explicit CairoCanvas(cairo_surface_t* target, std::shared_ptr<TextEngine> text = {});
  ~CairoCanvas() override;
  CairoCanvas(const CairoCanvas&) = delete;
  CairoCanvas& operator=(const CairoCanvas&) = delete;

  void polygon(std::span<const Vec2> points, Color fill) override;
  void polyline(std::span<const Vec2> points, Color col, double width) override;
  void segment(Vec2 a, Vec2 b, Color col, double width) override;
  void circle(Vec2 centre, double radius, Color col) override;
  void arc(Vec2 centre, double radius, double a0, double a1, int points, Color col,
           double width) override;
  void text(const Font& font, Vec2 pos, std::string_view s, double box_width, int size,
            Color col) override;
  void outlined_text(const Font& font, Vec2 pos, std::string_view s, double box_width, int size,
                     Color col, double outline, Color outline_col) override;
  double text_width(const Font& font, std::string_view s, int size) override;
  void draw_surface(const Surface& s, Vec2 pos, Vec2 scale, Filter f, double alpha) override;
  void draw_image(const PixelImage& img, Vec2 pos, Vec2 scale, Filter f, double alpha) override;
  void copy_surface(const Surface& s, Vec2 pos) override;
  void copy_surface_under_image(const Surface& under, Vec2 under_pos, const PixelImage& img,
                                Vec2 img_pos, Vec2 img_scale) override;
  void draw_sprite(const Surface& src, Vec2 centre, double rotation, double scale,
                   double alpha) override;
  void clear(Color c) override;

  // Drawing straight into the context counts as a change too.
  cairo_t* context() const {
    touch();
    return cr_;
  }
  // Moves on whenever the target's pixels may change. Its values are never
  // repeated in the program, by this canvas or any other, so a value seen
  // once stands for one state of one target.
  uint64_t changes() const { return changes_; }
  void touch() const;
  // The engine is fetched on first use, so a canvas made before the fonts
  // were registered still sees them.
  TextEngine& text_engine() const;
  // Paints a ready ARGB32 picture 1:1 with its top-left at the device pixel
  // (x, y). The picture is only read, so other threads may paint it too.
  void paint_picture(cairo_surface_t* picture, int x, int y);

 protected:
  void apply_transform(Vec2 offset, double rotation, Vec2 scale) override;

 private:
  friend class DrawList;  // replays transforms as they were set
  void stroke_path(Color col, double width);
  void copy_source(cairo_surface_t* src, int width, int height, Vec2 pos);
  void paint_source(cairo_surface_t* src, Vec2 pos, Vec2 scale, Filter f, double alpha,
                    const class CairoSurface* of = nullptr);

  cairo_t* cr_ = nullptr;
  mutable uint64_t changes_ = 0;
  cairo_matrix_t base_;
  mutable std::shared_ptr<TextEngine> text_;
};

class CairoSurface : public Surface {
 public:
  // A transparent ARGB32 image surface (at least 1 x 1).
  CairoSurface(int width, int height, std::shared_ptr<TextEngine> text = {});
  // Wraps an existing image surface (referenced, not taken over).
  explicit CairoSurface(cairo_surface_t* surface, std::shared_ptr<TextEngine> text = {});
  ~CairoSurface() override;
  CairoSurface(const CairoSurface&) = delete;
  CairoSurface& operator=(const CairoSurface&) = delete;

  int width() const override;
  int height() const override;
  Canvas& canvas() override {
    settle();
    return *canvas_;
  }
  void clear() override;
  bool write_png(const std::string& path) override;
  // Large pictures are shared out in bands of rows among the drawing
  // threads, small ones made whole on one of them.
  void draw_ahead(const std::function<void(Canvas&)>& paint) override;
  // Waits for the picture drawn ahead, if it is not made yet.
  void settle() const;

  cairo_surface_t* cairo_surface() const {
    settle();
    return surface_;
  }
  // The whole pixels [x0, x1) x [y0, y1) outside which the picture is clear,
  // and in each row y the one or two runs [a, b) and [c, d) outside which
  // that row is clear (a ring's row is two runs with its clear middle left
  // out).
  struct Box {
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    std::vector<std::array<int, 4>> rows;  // a, b, c, d by row; empty when no row has two
  };
  // Found on the second painting of a picture (a picture painted once, such
  // as a label that changes every frame, is not worth the search) and kept
  // until it changes; null until then.
  const Box* content_box() const;
  // Counts the changes drawn into the surface through its canvas.
  uint64_t changes() const { return canvas_->changes(); }
  // Pixel access for presenters: premultiplied ARGB32 rows of stride() bytes.
  // Call flush() before reading and mark_dirty() after writing directly.
  const unsigned char* data() const;
  unsigned char* data();
  int stride() const;
  void flush();
  void mark_dirty();

 private:
  cairo_surface_t* surface_ = nullptr;
  std::unique_ptr<CairoCanvas> canvas_;
  mutable std::shared_ptr<DrawingWork> ahead_;  // the picture being drawn ahead
  mutable Box box_;
  mutable uint64_t box_of_ = ~uint64_t(0);  // the canvas's changes the box was found at
  mutable uint64_t seen_ = ~uint64_t(0);    // ... and at the last painting
};

class CairoGraphics : public Graphics {
 public:
  explicit CairoGraphics(std::shared_ptr<TextEngine> text = {});
  std::unique_ptr<Surface> make_surface(int width, int height) override;

 private:
  std::shared_ptr<TextEngine> text_;
};

}  // namespace platform
