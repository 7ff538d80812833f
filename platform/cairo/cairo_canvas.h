// The Cairo implementation of the drawing target: a canvas over a cairo
// context, off-screen ARGB32 image surfaces with their own canvas, and the
// Graphics service that makes them. Text goes through a shared TextEngine.
#pragma once

#include <cairo.h>

#include <array>
#include <climits>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cairo/text_engine.h"
#include "platform/core/canvas.h"

namespace platform {

struct DrawingWork;
class DrawList;

// One call of a paint from another picture (an image surface): kept so
// that the same calls can be made again later, on another thread, with the
// same numbers.
struct PaintStep {
  enum Kind : uint8_t {
    Save,
    Restore,
    Identity,
    Translate,
    Rotate,
    Scale,
    Source,
    Filter,
    Extend,
    Operator,
    NewPath,
    Rect,
    Clip,
    Fill,
    Paint
  };
  Kind kind = Save;
  double a = 0.0, b = 0.0, c = 0.0, d = 0.0;  // as the call takes them; Paint: the alpha
  int n = 0;                                  // Filter, Extend, Operator: cairo's value
};
// Makes the steps' calls on cr, with src standing for the picture.
void run_paint_steps(cairo_t* cr, cairo_surface_t* src, std::span<const PaintStep> steps);

// The whole pixels [x0, x1) x [y0, y1) outside which a picture is clear,
// and in each row y the one or two runs [a, b) and [c, d) outside which
// that row is clear (a ring's row is two runs with its clear middle left
// out).
struct InkBox {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::vector<std::array<int, 4>> rows;  // a, b, c, d by row; empty when no row has two
};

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
  // (x, y), with `alpha`. The picture is only read, so other threads may
  // paint it too.
  void paint_picture(cairo_surface_t* picture, int x, int y, double alpha = 1.0);
  // The same, blended by hand within the picture's box of ink where given.
  void blit_picture(cairo_surface_t* picture, int x, int y, const InkBox* box);
  // From now on, until called with null, what is drawn is kept in `list`
  // instead of being painted (pictures drawn from must then stay as they are
  // until the list is painted), with all that is worked out from the
  // target's state (transforms, kept copies) worked out here as ever.
  void draw_into(DrawList* list) { into_ = list; }

 protected:
  void apply_transform(Vec2 offset, double rotation, Vec2 scale) override;

 private:
  friend class DrawList;  // replays transforms as they were set
  void stroke_path(Color col, double width);
  void copy_source(cairo_surface_t* src, int width, int height, Vec2 pos,
                   const std::shared_ptr<DrawingWork>& ready = {});
  void paint_source(cairo_surface_t* src, Vec2 pos, Vec2 scale, Filter f, double alpha,
                    const class CairoSurface* of = nullptr,
                    const std::shared_ptr<DrawingWork>& ready = {});
  // Makes the calls now, or keeps them in the list drawn into; `replaces`
  // tells the list that they set every pixel of the surface.
  void paint_steps(cairo_surface_t* src, std::initializer_list<PaintStep> steps,
                   const std::shared_ptr<DrawingWork>& ready = {}, bool replaces = false);
  bool blend(cairo_surface_t* src, int x, int y, const InkBox* box,
             const std::shared_ptr<DrawingWork>& ready = {});
  // The surface to paint from: one still being drawn ahead is kept in the
  // list with what to wait for, and only waited for when painted straight.
  cairo_surface_t* source_of(const Surface& s, std::shared_ptr<DrawingWork>& ready) const;
  bool covers_target(double x, double y, int width, int height) const;

  cairo_t* cr_ = nullptr;
  DrawList* into_ = nullptr;
  // Pictures painted 1:1 by hand touch only these device rows (a band's own).
  int rows0_ = INT_MIN, rows1_ = INT_MAX;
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
  // Whether the picture drawn ahead is made (or none was).
  bool drawn() const;
  // The surface and what to wait for before reading it (null when it is
  // ready), without waiting.
  cairo_surface_t* surface_drawn_ahead(std::shared_ptr<DrawingWork>& ready) const {
    ready = ahead_;
    return surface_;
  }

  cairo_surface_t* cairo_surface() const {
    settle();
    return surface_;
  }
  using Box = InkBox;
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
