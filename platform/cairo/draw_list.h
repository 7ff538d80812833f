// Pictures drawn on several threads. A DrawList is a canvas that keeps what
// is drawn into it (shapes, and text as the ready pictures the text engine
// makes for it on the drawing thread), so that it can be painted later,
// elsewhere: the rows of a large surface shared out among the drawing
// threads, each painting its own band of rows with Cairo as the surface's
// own canvas would. DrawingThreads are those threads; the caller helps with
// the bands left over while it waits.
#pragma once

#include <cairo.h>

#include <atomic>
#include <climits>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "platform/cairo/cairo_canvas.h"
#include "platform/cairo/text_engine.h"
#include "platform/core/canvas.h"

namespace platform {

class CairoCanvas;
struct DrawingWork;

class DrawList final : public Canvas {
 public:
  // Text is measured, and made ready, with `text` on the recording thread.
  explicit DrawList(TextEngine& text);
  ~DrawList() override;
  DrawList(const DrawList&) = delete;
  DrawList& operator=(const DrawList&) = delete;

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
  void draw_sprite(const Surface& src, Vec2 centre, double rotation, double scale,
                   double alpha) override;
  void clear(Color c) override;

  // What a canvas drawing into the list (CairoCanvas::draw_into) keeps in
  // place of painting another picture: blended 1:1 by hand at device pixel
  // (x, y) within its ink's box, or painted by the calls in steps. The
  // picture must stay as it is until the list is painted.
  // A picture still being drawn ahead comes with what to wait for.
  void blit(cairo_surface_t* picture, int x, int y, const CairoSurface::Box* box,
            std::shared_ptr<DrawingWork> ready = {});
  void paint_steps(cairo_surface_t* picture, std::span<const PaintStep> steps,
                   std::shared_ptr<DrawingWork> ready = {}, bool replaces = false);

  // False once another surface or image was drawn: the list cannot paint
  // the picture, which must be drawn straight into its surface instead.
  bool complete() const { return complete_; }
  // False once text was drawn live, which only the recording thread may
  // paint: then the list is painted there, whole.
  bool paints_anywhere() const { return anywhere_ && complete_; }
  // Paints what was drawn through `target`, a canvas over the whole surface
  // the list was drawn for.
  void paint_whole(CairoCanvas& target) const;
  // Paints the rows [y0, y1) of an image surface whose data, format, size
  // and stride are given; the band alone is touched. Any thread may paint a
  // list that paints_anywhere(), several at once into different bands.
  void paint_band(unsigned char* data, cairo_format_t format, int width, int height, int stride,
                  int y0, int y1) const;

 protected:
  void apply_transform(Vec2 offset, double rotation, Vec2 scale) override;

 private:
  friend class CairoCanvas;  // keeps its transforms as it sets them
  enum class Kind {
    Transform,
    Polygon,
    Polyline,
    Segment,
    Circle,
    Arc,
    Picture,
    Text,
    Clear,
    Blit,
    Steps
  };
  struct Op {
    Kind kind = Kind::Clear;
    size_t first = 0, count = 0;  // points, in points_
    Vec2 a, b;                    // transform: offset and scale; segment ends; arc centre
    double x = 0.0, y = 0.0;      // width, radius, rotation, angles as each kind needs
    int n = 0;                    // arc points; text size
    Color col, col2;
    double outline = 0.0;
    std::string text;
    Font font;
    cairo_surface_t* picture = nullptr;   // referenced
    std::shared_ptr<DrawingWork> ready;   // the picture's making, if not done yet
    bool replaces = false;                // steps that set every pixel
    size_t box = 0;                       // Blit: its box in boxes_ + 1, or 0 for none
    int px = 0, py = 0;                   // the picture's device pixel
    double top = -1e300, bottom = 1e300;  // the device rows it may touch
  };

  Op& add(Kind kind);
  void reach_points(Op& op, std::span<const Vec2> points, double pad);
  void add_text(const Font& font, Vec2 pos, std::string_view s, double box_width, int size,
                Color col, double outline, Color outline_col);
  // Paints what reaches the rows [y0, y1); in a band, pictures and copies,
  // which come out the same pixel by pixel wherever they are cut, only
  // into its own rows [own0, own1).
  void paint_ops(CairoCanvas& target, double y0, double y1, bool banded, int own0 = INT_MIN,
                 int own1 = INT_MAX) const;
  bool starts_cleared() const;

  TextEngine& engine_;
  std::vector<Op> ops_;
  std::vector<Vec2> points_;
  std::vector<PaintStep> steps_;  // the Steps ops' calls, op.first and op.count into it
  std::vector<CairoSurface::Box> boxes_;
  cairo_matrix_t device_;  // the current transform, from the target's pixels
  bool anywhere_ = true;
  bool complete_ = true;
};

// Draws a frame into target (an image surface) through draw(canvas): kept in
// a list as it is drawn, then painted in bands of rows on the drawing
// threads, and waited for. Without drawing threads it is drawn straight in.
void draw_frame(cairo_surface_t* target, const std::function<void(Canvas&)>& draw);

class DrawingThreads {
 public:
  // A surface's rows being shared out in bands.
  using Ticket = std::shared_ptr<DrawingWork>;

  // The program's threads: one fewer than the machine's cores, at most three
  // (none on a single core).
  static DrawingThreads& shared();
  explicit DrawingThreads(int threads);
  ~DrawingThreads();
  DrawingThreads(const DrawingThreads&) = delete;
  DrawingThreads& operator=(const DrawingThreads&) = delete;

  int threads() const { return int(threads_.size()); }
  // Starts painting `list` into the image surface in `bands` bands of rows.
  // The surface must be neither read nor drawn on until finish() returns.
  Ticket start(std::shared_ptr<const DrawList> list, cairo_surface_t* surface, int bands);
  // Whether all of it is painted.
  static bool done(const Ticket& ticket);
  // Runs task on one of the threads (or in finish(), without threads).
  Ticket run(std::function<void()> task);
  // Runs part(0) ... part(parts - 1), each on whichever thread is free
  // first, ahead of what was started before; the caller's finish() takes
  // its share.
  Ticket share(int parts, std::function<void(int)> part);
  // Paints the bands nobody has taken yet, then waits for the rest. Any
  // thread may wait so, the drawing threads too.
  void finish(const Ticket& ticket);

 private:
  void serve();
  static bool run_one(DrawingWork& w);

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Ticket> queue_;
  std::vector<std::thread> threads_;
  bool stopping_ = false;
};

}  // namespace platform
