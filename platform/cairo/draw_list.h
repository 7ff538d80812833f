// Pictures drawn on several threads. A DrawList is a canvas that keeps what
// is drawn into it (shapes, and text as the ready pictures the text engine
// makes for it on the drawing thread), so that it can be painted later,
// elsewhere: the rows of a large surface shared out among the drawing
// threads, each painting its own band of rows with Cairo as the surface's
// own canvas would. A frame's bands are painted while the frame is still
// being drawn, each as far as what has been kept so far. DrawingThreads are
// those threads; the caller helps with the bands left over while it waits.
#pragma once

#include <cairo.h>

#include <array>
#include <atomic>
#include <bit>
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
class DrawingThreads;
struct DrawingWork;
struct StreamedBand;

// What is kept grows at the end while other threads read what is already
// there: items never move once added, so a reader may hold any item below
// the size it was told of while more are added.
template <class T>
class Kept {
 public:
  size_t size() const { return size_; }
  T& operator[](size_t i) {
    const auto [c, k] = place(i);
    return chunks_[c][k];
  }
  const T& operator[](size_t i) const {
    const auto [c, k] = place(i);
    return chunks_[c][k];
  }
  T& emplace_back() {
    const auto [c, k] = place(size_);
    if (!chunks_[c]) chunks_[c] = std::make_unique<T[]>(FIRST << c);
    ++size_;
    return chunks_[c][k];
  }

 private:
  // Chunk c holds FIRST << c items, from item FIRST * (2^c - 1) on.
  static constexpr size_t FIRST = 16;
  static std::pair<size_t, size_t> place(size_t i) {
    const size_t c = size_t(std::bit_width(i / FIRST + 1)) - 1;
    return {c, i - FIRST * ((size_t(1) << c) - 1)};
  }
  std::array<std::unique_ptr<T[]>, 48> chunks_;
  size_t size_ = 0;
};

// Runs of items kept side by side, which never move once kept.
template <class T>
class KeptRuns {
 public:
  const T* keep(std::span<const T> items) {
    if (items.size() > room_) {
      const size_t n = std::max(items.size(), next_);
      blocks_.push_back(std::make_unique<T[]>(n));
      at_ = blocks_.back().get();
      room_ = n;
      next_ = 2 * n;
    }
    T* run = at_;
    std::copy(items.begin(), items.end(), run);
    at_ += items.size();
    room_ -= items.size();
    return run;
  }

 private:
  std::vector<std::unique_ptr<T[]>> blocks_;
  T* at_ = nullptr;
  size_t room_ = 0, next_ = 64;
};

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
  // Ends a list painted while it was drawn (DrawingThreads::stream): all
  // that was kept is handed to its painters.
  void close();

 protected:
  void apply_transform(Vec2 offset, double rotation, Vec2 scale) override;

 private:
  friend class CairoCanvas;     // keeps its transforms as it sets them
  friend class DrawingThreads;  // paints it while it is drawn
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
    const Vec2* points = nullptr;      // kept in points_
    const PaintStep* steps = nullptr;  // kept in steps_
    size_t count = 0;                  // of either
    Vec2 a, b;                         // transform: offset and scale; segment ends; arc centre
    double x = 0.0, y = 0.0;           // width, radius, rotation, angles as each kind needs
    int n = 0;                         // arc points; text size
    Color col, col2;
    double outline = 0.0;
    std::string text;
    Font font;
    cairo_surface_t* picture = nullptr;      // referenced
    std::shared_ptr<DrawingWork> ready;      // the picture's making, if not done yet
    bool replaces = false;                   // steps that set every pixel
    bool here_only = false;                  // only the drawing thread may paint it
    const CairoSurface::Box* box = nullptr;  // Blit: its box, in boxes_, if known
    int px = 0, py = 0;                      // the picture's device pixel
    double top = -1e300, bottom = 1e300;     // the device rows it may touch
  };

  Op& add(Kind kind);
  void reach_points(Op& op, std::span<const Vec2> points, double pad);
  void add_text(const Font& font, Vec2 pos, std::string_view s, double box_width, int size,
                Color col, double outline, Color outline_col);
  // Paints the ops [from, to) that reach the rows [y0, y1); in a band,
  // pictures and copies, which come out the same pixel by pixel wherever
  // they are cut, only into its own rows [own0, own1). Stops before an op
  // that only the drawing thread may paint unless `here`, and returns where
  // it stopped. With `blocked`, it stops too before a picture that other
  // threads are still making, which it tells there.
  size_t paint_ops(CairoCanvas& target, double y0, double y1, bool banded, int own0, int own1,
                   size_t from, size_t to, bool here, const DrawingWork** blocked = nullptr) const;
  static void stroke_reaching(CairoCanvas& target, std::span<const Vec2> pts, Color col,
                              double width, double y0, double y1);
  // Whether the list replaces every pixel before it draws anything, judged
  // from its first `n` ops: 1 if so, 0 if not, -1 while only transforms
  // were kept.
  int starts_cleared(size_t n) const;
  // Hands the ops kept so far to the painters of a list painted as it is drawn.
  void hand_on();

  TextEngine& engine_;
  Kept<Op> ops_;
  KeptRuns<Vec2> points_;
  KeptRuns<PaintStep> steps_;            // the Steps ops' calls
  std::deque<CairoSurface::Box> boxes_;  // never moved as it grows
  cairo_matrix_t device_;                // the current transform, from the target's pixels
  bool anywhere_ = true;
  bool complete_ = true;
  // Painted as it is drawn: the ops handed on so far, and whether that is all.
  DrawingThreads* painters_ = nullptr;
  std::atomic<size_t> shown_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> whole_{false};  // to be painted whole, by the drawing thread
  size_t poked_ = 0;
};

// Draws a frame into target (an image surface) through draw(canvas): kept in
// a list as it is drawn, then painted in bands of rows on the drawing
// threads, and waited for. Without drawing threads it is drawn straight in.
void draw_frame(cairo_surface_t* target, const std::function<void(Canvas&)>& draw);

class DrawingThreads {
 public:
  // A surface's rows being shared out in bands.
  using Ticket = std::shared_ptr<DrawingWork>;

  // The program's threads: one fewer than the cores it may run on, at most
  // seven (none on a single core).
  static DrawingThreads& shared();
  explicit DrawingThreads(int threads);
  ~DrawingThreads();
  DrawingThreads(const DrawingThreads&) = delete;
  DrawingThreads& operator=(const DrawingThreads&) = delete;

  int threads() const { return int(threads_.size()); }
  // Starts painting `list` into the image surface in `bands` bands of rows.
  // The surface must be neither read nor drawn on until finish() returns.
  Ticket start(std::shared_ptr<const DrawList> list, cairo_surface_t* surface, int bands);
  // The same for a list still to be drawn: its bands are painted as far as
  // it is drawn, from the start, and finished once it is closed. Only this
  // thread, which draws the list, may finish it.
  Ticket stream(std::shared_ptr<DrawList> list, cairo_surface_t* surface, int bands);
  // Whether all of it is painted.
  static bool done(const Ticket& ticket);
  // Does the parts of it nobody has taken yet; whether it is all done then.
  static bool help(const Ticket& ticket);
  // Runs task on one of the threads (or in finish(), without threads).
  Ticket run(std::function<void()> task);
  // Runs part(0) ... part(parts - 1), each on whichever thread is free
  // first, ahead of what was started before; the caller's finish() takes
  // its share.
  Ticket share(int parts, std::function<void(int)> part);
  // Paints the bands nobody has taken yet, then waits for the rest. Any
  // thread may wait so, the drawing threads too.
  void finish(const Ticket& ticket);
  // Stops painting a closed list streamed into a surface, leaving the
  // surface as it was, for the list to be painted whole instead.
  void abandon(const Ticket& ticket);

 private:
  friend class DrawList;
  void serve();
  // Work in the queue that a drawing thread could do now; what is all
  // taken is taken off on the way. Called with mutex_ held.
  Ticket next_work();
  // Does a piece of w: false when there is none left that this thread may
  // do. `here` is the thread that draws a list painted as it is drawn: it
  // waits for the pictures its bands need where the other threads leave a
  // band for later.
  static bool run_one(DrawingWork& w, bool here = false);
  static bool paint_streamed(DrawingWork& w, bool here);
  static bool streamed_waiting(const DrawingWork& w, bool here);
  // Wakes sleeping threads: a list painted as it is drawn has grown.
  void poke();

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Ticket> queue_;
  std::vector<std::thread> threads_;
  std::atomic<int> sleeping_{0};
  bool stopping_ = false;
};

}  // namespace platform
