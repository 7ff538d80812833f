// The kept drawing of a DrawList and its painting, whole, a band of rows at
// a time, or band by band as it is drawn, and the drawing threads that share
// out the bands.
#include "platform/cairo/draw_list.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/cairo/cairo_canvas.h"

namespace platform {

namespace {

// Antialiasing reaches a pixel past an edge; a little more covers rounding.
constexpr double EDGE = 2.0;
// Rows painted past each side of a band (see paint_band): four are enough
// for every picture the game draws; twice that leaves room.
constexpr int SEAM_ROWS = 8;
// A frame's bands per drawing thread (and the caller).
constexpr int FRAME_BANDS_PER_THREAD = 2;
// A list painted as it is drawn wakes sleeping painters once this many more
// ops are kept: a wake-up costs more than painting a few shapes.
constexpr size_t WAKE_EVERY = 8;

double largest_scale(const cairo_matrix_t& m) {
  return std::max(std::hypot(m.xx, m.yx), std::hypot(m.xy, m.yy));
}

// A line of this many points or more is cut down to the stretches that
// reach a band before it is stroked there.
constexpr size_t LONG_LINE = 16;

// Strokes of a long line what reaches the rows [y0, y1): every segment that
// comes within its half width and a margin of them, with the segment next
// to it on either side, so that each kept segment meets its neighbours in
// the same joins as in the whole line. The new ends, and their caps, lie
// beyond the margin, so within the rows the outline's edges are the whole
// line's and Cairo turns them into the same pixels; the stretches are kept
// in one path, so where they cross they are filled once, as the whole line
// is.
}  // namespace

void DrawList::stroke_reaching(CairoCanvas& target, std::span<const Vec2> pts, Color col,
                               double width, double y0, double y1) {
  cairo_t* cr = target.context();
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double reach = 0.5 * width * largest_scale(m) + 4.0 * EDGE + 8.0;
  const double top = y0 - reach, bottom = y1 + reach;
  const size_t segments = pts.size() - 1;
  auto device_y = [&](size_t i) { return m.yx * pts[i].x + m.yy * pts[i].y + m.y0; };
  // Which segments reach the rows; a line that is not a number anywhere is
  // stroked whole, as the whole canvas would.
  std::vector<char> keep(segments, 0);
  double ya = device_y(0);
  bool all = true;
  for (size_t i = 0; i < segments; ++i) {
    const double yb = device_y(i + 1);
    if (!(std::isfinite(ya) && std::isfinite(yb))) {
      target.polyline(pts, col, width);
      return;
    }
    keep[i] = std::min(ya, yb) <= bottom && std::max(ya, yb) >= top;
    all = all && keep[i];
    ya = yb;
  }
  if (all) {
    target.polyline(pts, col, width);
    return;
  }
  std::vector<char> near(keep);
  for (size_t i = 0; i < segments; ++i) {
    if (!keep[i]) continue;
    if (i > 0) near[i - 1] = 1;
    if (i + 1 < segments) near[i + 1] = 1;
  }
  cairo_new_path(cr);
  bool drawing = false;
  for (size_t i = 0; i < segments; ++i) {
    if (!near[i]) {
      drawing = false;
      continue;
    }
    if (!drawing) cairo_move_to(cr, pts[i].x, pts[i].y);
    cairo_line_to(cr, pts[i + 1].x, pts[i + 1].y);
    drawing = true;
  }
  target.stroke_path(col, width);
}

DrawList::DrawList(TextEngine& text) : engine_(text) {
  cairo_matrix_init_identity(&device_);
}

DrawList::~DrawList() {
  for (size_t i = 0; i < ops_.size(); ++i) {
    if (ops_[i].picture) cairo_surface_destroy(ops_[i].picture);
  }
}

DrawList::Op& DrawList::add(Kind kind) {
  // The ops kept so far are whole: a list painted as it is drawn hands them on.
  hand_on();
  Op& op = ops_.emplace_back();
  op.kind = kind;
  return op;
}

void DrawList::hand_on() {
  if (!painters_) return;
  const size_t n = ops_.size();
  shown_.store(n);
  if (n - poked_ >= WAKE_EVERY) {
    poked_ = n;
    painters_->poke();
  }
}

void DrawList::close() {
  shown_.store(ops_.size());
  closed_.store(true);
  if (painters_) painters_->poke();
}

// The rows the points reach under the current transform, widened by pad
// device pixels (a line's half width, say) and the antialiasing.
void DrawList::reach_points(Op& op, std::span<const Vec2> points, double pad) {
  double top = 1e300, bottom = -1e300;
  for (const Vec2& p : points) {
    double x = p.x, y = p.y;
    cairo_matrix_transform_point(&device_, &x, &y);
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  }
  op.points = points_.keep(points);
  op.count = points.size();
  op.top = top - pad - EDGE;
  op.bottom = bottom + pad + EDGE;
  // Not a number anywhere: every band paints it, as the whole canvas would.
  if (!(op.top <= op.bottom)) op.top = -1e300, op.bottom = 1e300;
}

void DrawList::apply_transform(Vec2 offset, double rotation, Vec2 scale) {
  Op& op = add(Kind::Transform);
  op.a = offset;
  op.b = scale;
  op.x = rotation;
  cairo_matrix_init_identity(&device_);
  cairo_matrix_translate(&device_, offset.x, offset.y);
  cairo_matrix_rotate(&device_, rotation);
  cairo_matrix_scale(&device_, scale.x, scale.y);
}

void DrawList::polygon(std::span<const Vec2> points, Color fill) {
  if (points.size() < 3 || fill.a <= 0.0) return;
  Op& op = add(Kind::Polygon);
  op.col = fill;
  reach_points(op, points, 0.0);
}

void DrawList::polyline(std::span<const Vec2> points, Color col, double width) {
  if (points.size() < 2 || width <= 0.0 || col.a <= 0.0) return;
  Op& op = add(Kind::Polyline);
  op.col = col;
  op.x = width;
  reach_points(op, points, 0.5 * width * largest_scale(device_));
}

void DrawList::segment(Vec2 a, Vec2 b, Color col, double width) {
  if (width <= 0.0 || col.a <= 0.0) return;
  Op& op = add(Kind::Segment);
  op.col = col;
  op.x = width;
  const Vec2 ends[2] = {a, b};
  reach_points(op, ends, 0.5 * width * largest_scale(device_));
}

void DrawList::circle(Vec2 centre, double radius, Color col) {
  if (radius <= 0.0 || col.a <= 0.0) return;
  Op& op = add(Kind::Circle);
  op.col = col;
  op.a = centre;
  op.x = radius;
  reach_points(op, {&centre, 1}, radius * largest_scale(device_));
}

void DrawList::arc(Vec2 centre, double radius, double a0, double a1, int points, Color col,
                   double width) {
  if (points < 2 || width <= 0.0 || col.a <= 0.0) return;
  Op& op = add(Kind::Arc);
  op.col = col;
  op.a = centre;
  op.b = {a0, a1};
  op.x = radius;
  op.y = width;
  op.n = points;
  const double s = largest_scale(device_);
  reach_points(op, {&centre, 1}, (radius + 0.5 * width) * s);
}

void DrawList::add_text(const Font& font, Vec2 pos, std::string_view s, double box_width, int size,
                        Color col, double outline, Color outline_col) {
  cairo_surface_t* picture = nullptr;
  int x = 0, y = 0;
  double alpha = 1.0;
  std::shared_ptr<DrawingWork> ready;
  if (engine_.ready_picture(device_, font, pos, s, box_width, size, col, outline, outline_col,
                            picture, x, y, alpha, &ready)) {
    if (!picture) return;  // nothing to see
    Op& op = add(Kind::Picture);
    op.picture = picture;
    op.x = alpha;
    op.ready = std::move(ready);
    op.px = x;
    op.py = y;
    op.top = double(y);
    op.bottom = double(y + cairo_image_surface_get_height(picture));
    return;
  }
  // Drawn live, which only this thread's text engine may do.
  anywhere_ = false;
  whole_.store(true);
  Op& op = add(Kind::Text);
  op.here_only = true;
  op.font = font;
  op.a = pos;
  op.text = std::string(s);
  op.x = box_width;
  op.n = size;
  op.col = col;
  op.outline = outline;
  op.col2 = outline_col;
}

void DrawList::text(const Font& font, Vec2 pos, std::string_view s, double box_width, int size,
                    Color col) {
  add_text(font, pos, s, box_width, size, col, 0.0, col);
}

void DrawList::outlined_text(const Font& font, Vec2 pos, std::string_view s, double box_width,
                             int size, Color col, double outline, Color outline_col) {
  add_text(font, pos, s, box_width, size, col, outline, outline_col);
}

double DrawList::text_width(const Font& font, std::string_view s, int size) {
  return engine_.width(font, s, size);
}

// Other surfaces and images are not kept, as nothing says they stay as they
// are until the list is painted: a list that meets one is incomplete, and
// its picture is drawn again straight into the surface.
void DrawList::draw_surface(const Surface&, Vec2, Vec2, Filter, double) {
  complete_ = false;
}
void DrawList::draw_image(const PixelImage&, Vec2, Vec2, Filter, double) {
  complete_ = false;
}
void DrawList::draw_sprite(const Surface&, Vec2, double, double, double) {
  complete_ = false;
}

void DrawList::blit(cairo_surface_t* picture, int x, int y, const CairoSurface::Box* box,
                    std::shared_ptr<DrawingWork> ready) {
  Op& op = add(Kind::Blit);
  op.ready = std::move(ready);
  if (!op.ready) cairo_surface_flush(picture);
  op.picture = cairo_surface_reference(picture);
  op.px = x;
  op.py = y;
  const int h = cairo_image_surface_get_height(picture);
  if (box) {
    boxes_.push_back(*box);
    op.box = &boxes_.back();
    op.top = double(y + box->y0);
    op.bottom = double(y + box->y1);
  } else {
    op.top = double(y);
    op.bottom = double(y + h);
  }
}

void DrawList::paint_steps(cairo_surface_t* picture, std::span<const PaintStep> steps,
                           std::shared_ptr<DrawingWork> ready, bool replaces) {
  // Only an image's pixels can be read on another thread (see paint_ops).
  const bool here_only = cairo_surface_get_type(picture) != CAIRO_SURFACE_TYPE_IMAGE;
  if (here_only) {
    anywhere_ = false;
    whole_.store(true);
  }
  Op& op = add(Kind::Steps);
  op.here_only = here_only;
  op.ready = std::move(ready);
  op.replaces = replaces;
  if (!op.ready) cairo_surface_flush(picture);
  op.picture = cairo_surface_reference(picture);
  op.steps = steps_.keep(steps);
  op.count = steps.size();
}

void DrawList::clear(Color c) {
  Op& op = add(Kind::Clear);
  op.col = c;
}

size_t DrawList::paint_ops(CairoCanvas& target, double y0, double y1, bool banded, int own0,
                           int own1, size_t from, size_t to, bool here,
                           const DrawingWork** blocked) const {
  target.rows0_ = own0;
  target.rows1_ = own1;
  for (size_t i = from; i < to; ++i) {
    const Op& op = ops_[i];
    if (op.kind == Kind::Transform) {
      target.apply_transform(op.a, op.x, op.b);
      continue;
    }
    if (op.bottom < y0 || op.top >= y1) continue;
    if (op.here_only && !here) return i;
    // A picture drawn from may still be being drawn ahead: its making is
    // helped with, and then waited for, or left to finish while the
    // thread does something else.
    if (op.ready && !DrawingThreads::done(op.ready)) {
      if (blocked && !DrawingThreads::help(op.ready)) {
        *blocked = op.ready.get();
        return i;
      }
      DrawingThreads::shared().finish(op.ready);
    }
    const std::span<const Vec2> pts(op.points, op.count);
    switch (op.kind) {
      case Kind::Polygon:
        target.polygon(pts, op.col);
        break;
      case Kind::Polyline:
        if (banded && pts.size() >= LONG_LINE) {
          stroke_reaching(target, pts, op.col, op.x, y0, y1);
        } else {
          target.polyline(pts, op.col, op.x);
        }
        break;
      case Kind::Segment:
        target.segment(pts[0], pts[1], op.col, op.x);
        break;
      case Kind::Circle:
        target.circle(op.a, op.x, op.col);
        break;
      case Kind::Arc:
        target.arc(op.a, op.x, op.b.x, op.b.y, op.n, op.col, op.y);
        break;
      case Kind::Picture:
        target.paint_picture(op.picture, op.px, op.py, op.x);
        break;
      case Kind::Text:
        if (op.outline > 0.0) {
          target.outlined_text(op.font, op.a, op.text, op.x, op.n, op.col, op.outline, op.col2);
        } else {
          target.text(op.font, op.a, op.text, op.x, op.n, op.col);
        }
        break;
      case Kind::Blit:
        target.blit_picture(op.picture, op.px, op.py, op.box);
        break;
      case Kind::Steps: {
        const std::span<const PaintStep> steps(op.steps, op.count);
        if (!banded) {
          run_paint_steps(target.context(), op.picture, steps);
          break;
        }
        // A picture of its own over the same pixels: other bands may be
        // reading the one that was drawn from at this moment.
        cairo_surface_t* src = op.picture;
        cairo_surface_t* own = cairo_image_surface_create_for_data(
            cairo_image_surface_get_data(src), cairo_image_surface_get_format(src),
            cairo_image_surface_get_width(src), cairo_image_surface_get_height(src),
            cairo_image_surface_get_stride(src));
        cairo_t* cr = target.context();
        cairo_save(cr);
        if (own0 != INT_MIN && own1 != INT_MAX) {
          cairo_matrix_t m;
          cairo_get_matrix(cr, &m);
          cairo_identity_matrix(cr);
          cairo_rectangle(cr, -1e6, double(own0), 2e6, double(own1 - own0));
          cairo_clip(cr);
          cairo_set_matrix(cr, &m);
        }
        run_paint_steps(cr, own, steps);
        cairo_restore(cr);
        cairo_surface_finish(own);
        cairo_surface_destroy(own);
        break;
      }
      case Kind::Clear:
        target.clear(op.col);
        break;
      case Kind::Transform:
        break;
    }
  }
  return to;
}

void DrawList::paint_whole(CairoCanvas& target) const {
  paint_ops(target, -1e300, 1e300, false, INT_MIN, INT_MAX, 0, ops_.size(), true);
  target.reset_transform();
}

void DrawList::paint_band(unsigned char* data, cairo_format_t format, int width, int height,
                          int stride, int y0, int y1) const {
  if (y0 == 0 && y1 == height) {
    // The whole picture at once: straight into the surface.
    cairo_surface_t* whole =
        cairo_image_surface_create_for_data(data, format, width, height, stride);
    cairo_t* cr = cairo_create(whole);
    {
      CairoCanvas canvas(cr);
      paint_ops(canvas, -1e300, 1e300, true, INT_MIN, INT_MAX, 0, ops_.size(), true);
    }
    cairo_destroy(cr);
    cairo_surface_finish(whole);
    cairo_surface_destroy(whole);
    return;
  }
  // Cairo's antialiasing comes out a little different in the rows next to
  // a surface's edge, so each band is painted with a few rows more on
  // either side, into a scratch image of its own, and only its own rows
  // are copied back: the picture is then the one painting it whole makes.
  const int a = std::max(0, y0 - SEAM_ROWS), b = std::min(height, y1 + SEAM_ROWS);
  // A band may wait for a picture it paints from and make it meanwhile,
  // another band within this one: each depth has a scratch image of its own.
  thread_local std::deque<std::vector<unsigned char>> scratches;  // grows, never moves
  thread_local size_t depth = 0;
  if (scratches.size() <= depth) scratches.resize(depth + 1);
  std::vector<unsigned char>& scratch = scratches[depth];
  // Only ever grown: a thread paints bands of several sizes (the frame's,
  // the background's), and growing a vector again clears what it adds.
  // Its old bytes do not matter: the band's own rows are copied in or
  // painted over whole first, and what becomes of the rest is thrown away.
  const size_t need = size_t(b - a) * size_t(stride);
  if (scratch.size() < need) scratch.resize(need);
  struct Deeper {
    size_t& d;
    explicit Deeper(size_t& depth) : d(depth) { ++d; }
    ~Deeper() { --d; }
  } deeper(depth);
  // What lies under the band: its own rows only, as the rows to spare are
  // another band's, perhaps being painted right now, and what becomes of
  // them is thrown away.
  const size_t own = size_t(y1 - y0) * size_t(stride), skip = size_t(y0 - a) * size_t(stride);
  if (starts_cleared(ops_.size()) != 1)
    std::memcpy(scratch.data() + skip, data + size_t(y0) * size_t(stride), own);
  cairo_surface_t* band =
      cairo_image_surface_create_for_data(scratch.data(), format, width, b - a, stride);
  // The device offset moves points after the whole surface's transform has
  // placed them, by whole pixels, which changes no bit of where they land.
  cairo_surface_set_device_offset(band, 0.0, -double(a));
  cairo_t* cr = cairo_create(band);
  {
    CairoCanvas canvas(cr);
    paint_ops(canvas, double(a), double(b), true, y0, y1, 0, ops_.size(), true);
  }
  cairo_destroy(cr);
  cairo_surface_finish(band);
  cairo_surface_destroy(band);
  std::memcpy(data + size_t(y0) * size_t(stride), scratch.data() + skip, own);
}

int DrawList::starts_cleared(size_t n) const {
  for (size_t i = 0; i < n; ++i) {
    const Op& op = ops_[i];
    if (op.kind != Kind::Transform) return op.kind == Kind::Clear || op.replaces ? 1 : 0;
  }
  return -1;
}

void run_paint_steps(cairo_t* cr, cairo_surface_t* src, std::span<const PaintStep> steps) {
  for (const PaintStep& p : steps) {
    switch (p.kind) {
      case PaintStep::Save:
        cairo_save(cr);
        break;
      case PaintStep::Restore:
        cairo_restore(cr);
        break;
      case PaintStep::Identity:
        cairo_identity_matrix(cr);
        break;
      case PaintStep::Translate:
        cairo_translate(cr, p.a, p.b);
        break;
      case PaintStep::Rotate:
        cairo_rotate(cr, p.a);
        break;
      case PaintStep::Scale:
        cairo_scale(cr, p.a, p.b);
        break;
      case PaintStep::Source:
        cairo_set_source_surface(cr, src, p.a, p.b);
        break;
      case PaintStep::Filter:
        cairo_pattern_set_filter(cairo_get_source(cr), cairo_filter_t(p.n));
        break;
      case PaintStep::Extend:
        cairo_pattern_set_extend(cairo_get_source(cr), cairo_extend_t(p.n));
        break;
      case PaintStep::Operator:
        cairo_set_operator(cr, cairo_operator_t(p.n));
        break;
      case PaintStep::NewPath:
        cairo_new_path(cr);
        break;
      case PaintStep::Rect:
        cairo_rectangle(cr, p.a, p.b, p.c, p.d);
        break;
      case PaintStep::Clip:
        cairo_clip(cr);
        break;
      case PaintStep::Fill:
        cairo_fill(cr);
        break;
      case PaintStep::Paint:
        if (p.a < 1.0) {
          cairo_paint_with_alpha(cr, p.a);
        } else {
          cairo_paint(cr);
        }
        break;
    }
  }
}

void draw_frame(cairo_surface_t* target, const std::function<void(Canvas&)>& draw) {
  cairo_t* cr = cairo_create(target);
  {
    CairoCanvas canvas(cr);
    DrawingThreads& threads = DrawingThreads::shared();
    if (threads.threads() == 0 || cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE ||
        cairo_surface_status(target) != CAIRO_STATUS_SUCCESS) {
      draw(canvas);
    } else {
      // The bands are painted as far as the frame is drawn, while it is.
      auto list = std::make_shared<DrawList>(canvas.text_engine());
      const int h = cairo_image_surface_get_height(target);
      const int bands = std::clamp(h / 64, 1, FRAME_BANDS_PER_THREAD * (threads.threads() + 1));
      const DrawingThreads::Ticket painting = threads.stream(list, target, bands);
      canvas.draw_into(list.get());
      draw(canvas);
      canvas.draw_into(nullptr);
      canvas.reset_transform();
      list->close();
      if (list->paints_anywhere()) {
        threads.finish(painting);
        cairo_surface_mark_dirty(target);
      } else {
        // Text drawn live comes out a little different cut into bands
        // where it is turned or scaled: the frame is painted whole here.
        threads.abandon(painting);
        list->paint_whole(canvas);
      }
    }
  }
  cairo_destroy(cr);
}

// --- the drawing threads ---

// One band of a list painted as it is drawn: its rows to spare, Cairo
// context and place in the list, kept from one piece of painting to the
// next, whichever thread paints it.
struct StreamedBand {
  std::atomic<bool> busy{false};
  std::atomic<size_t> next{0};  // ops painted
  // Stopped before what only the drawing thread paints: the list is then
  // painted whole instead (see draw_frame).
  std::atomic<bool> held{false};
  // Stopped before a picture still being made by another thread.
  std::atomic<const DrawingWork*> blocked{nullptr};
  std::atomic<bool> finished{false};
  int y0 = 0, y1 = 0;             // its own rows
  int a = 0, b = 0;               // the rows it paints
  std::atomic<bool> open{false};  // set up to paint (the rest is the painter's alone)
  std::vector<unsigned char> scratch;
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  std::unique_ptr<CairoCanvas> canvas;
};

struct DrawingWork {
  std::function<void()> task;     // or one shared out in parts,
  std::function<void(int)> part;  // or a list painted into a surface,
  std::shared_ptr<const DrawList> list;
  std::unique_ptr<StreamedBand[]> streamed;  // band by band as it is drawn
  unsigned char* data = nullptr;
  cairo_format_t format = CAIRO_FORMAT_ARGB32;
  int width = 0, height = 0, stride = 0, bands = 1;
  std::atomic<int> next{0};
  std::atomic<int> left{0};
  std::mutex mutex;
  std::condition_variable done;
};

namespace {

// The cores this process may run on: fewer than the machine's where it is
// held to some (taskset, a container's cpuset), and more threads than that
// would only take turns.
int usable_cores() {
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) return std::max(1, CPU_COUNT(&set));
#endif
  return std::max(1, int(std::thread::hardware_concurrency()));
}

}  // namespace

DrawingThreads& DrawingThreads::shared() {
  static DrawingThreads threads([] {
    // QUELLMARK_DRAW_THREADS sets the count, for measuring; 0 draws in turn.
    if (const char* env = std::getenv("QUELLMARK_DRAW_THREADS")) {
      return std::clamp(std::atoi(env), 0, 8);
    }
    // Past seven the frame waits on its background's busiest band, not on threads.
    return std::clamp(usable_cores() - 1, 0, 7);
  }());
  return threads;
}

DrawingThreads::DrawingThreads(int threads) {
  for (int k = 0; k < threads; ++k) threads_.emplace_back([this] { serve(); });
}

DrawingThreads::~DrawingThreads() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

DrawingThreads::Ticket DrawingThreads::start(std::shared_ptr<const DrawList> list,
                                             cairo_surface_t* surface, int bands) {
  auto work = std::make_shared<DrawingWork>();
  work->list = std::move(list);
  cairo_surface_flush(surface);
  work->data = cairo_image_surface_get_data(surface);
  work->format = cairo_image_surface_get_format(surface);
  work->width = cairo_image_surface_get_width(surface);
  work->height = cairo_image_surface_get_height(surface);
  work->stride = cairo_image_surface_get_stride(surface);
  work->bands = std::clamp(bands, 1, std::max(1, work->height));
  work->left = work->bands;
  if (!threads_.empty() && work->data) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(work);
    }
    wake_.notify_all();
  }
  return work;
}

DrawingThreads::Ticket DrawingThreads::run(std::function<void()> task) {
  auto work = std::make_shared<DrawingWork>();
  work->task = std::move(task);
  work->left = 1;
  if (!threads_.empty()) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(work);
    }
    wake_.notify_one();
  }
  return work;
}

DrawingThreads::Ticket DrawingThreads::share(int parts, std::function<void(int)> part) {
  auto work = std::make_shared<DrawingWork>();
  work->part = std::move(part);
  work->bands = std::max(1, parts);
  work->left = work->bands;
  if (!threads_.empty() && work->bands > 1) {
    {
      // Its caller waits for it now, unlike for what was started ahead.
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_front(work);
    }
    wake_.notify_all();
  }
  return work;
}

namespace {

// Scratch rows for the bands painted as they are drawn, kept from frame to
// frame: fresh memory costs a page fault per page.
std::mutex scratch_mutex;
std::vector<std::vector<unsigned char>> spare_scratch;

std::vector<unsigned char> take_scratch(size_t need) {
  std::vector<unsigned char> v;
  {
    std::lock_guard<std::mutex> lock(scratch_mutex);
    if (!spare_scratch.empty()) {
      v = std::move(spare_scratch.back());
      spare_scratch.pop_back();
    }
  }
  // Only ever grown; its old bytes do not matter (see paint_band).
  if (v.size() < need) v.resize(need);
  return v;
}

void give_back_scratch(std::vector<unsigned char> v) {
  std::lock_guard<std::mutex> lock(scratch_mutex);
  if (spare_scratch.size() < 64) spare_scratch.push_back(std::move(v));
}

// Sets the band up to paint, as paint_band does, once the list's first op
// that is not a transform says whether the rows under it count.
bool open_band(StreamedBand& band, const DrawingWork& w, int cleared) {
  if (band.y0 == 0 && band.y1 == w.height) {
    band.a = 0;
    band.b = w.height;
    band.surface =
        cairo_image_surface_create_for_data(w.data, w.format, w.width, w.height, w.stride);
  } else {
    band.a = std::max(0, band.y0 - SEAM_ROWS);
    band.b = std::min(w.height, band.y1 + SEAM_ROWS);
    // All of a frame's bands take scratch rows of the largest band's size,
    // so that rows handed from one band to another need never grow again.
    const int most = (w.height + w.bands - 1) / w.bands + 2 * SEAM_ROWS;
    band.scratch = take_scratch(size_t(std::max(most, band.b - band.a)) * size_t(w.stride));
    const size_t own = size_t(band.y1 - band.y0) * size_t(w.stride);
    const size_t skip = size_t(band.y0 - band.a) * size_t(w.stride);
    if (cleared != 1)
      std::memcpy(band.scratch.data() + skip, w.data + size_t(band.y0) * size_t(w.stride), own);
    band.surface = cairo_image_surface_create_for_data(band.scratch.data(), w.format, w.width,
                                                       band.b - band.a, w.stride);
    cairo_surface_set_device_offset(band.surface, 0.0, -double(band.a));
  }
  band.cr = cairo_create(band.surface);
  band.canvas = std::make_unique<CairoCanvas>(band.cr);
  band.open.store(true);
  return true;
}

void close_band(StreamedBand& band, const DrawingWork& w) {
  band.canvas.reset();
  cairo_destroy(band.cr);
  cairo_surface_finish(band.surface);
  cairo_surface_destroy(band.surface);
  if (!band.scratch.empty()) {
    const size_t own = size_t(band.y1 - band.y0) * size_t(w.stride);
    const size_t skip = size_t(band.y0 - band.a) * size_t(w.stride);
    std::memcpy(w.data + size_t(band.y0) * size_t(w.stride), band.scratch.data() + skip, own);
    give_back_scratch(std::move(band.scratch));
    band.scratch = {};
  }
}

// Whether the band has painting to do that this thread may do.
bool band_waits(const StreamedBand& band, size_t shown, bool closed, bool can_open, bool here) {
  if (band.finished.load() || band.busy.load()) return false;
  if (band.held.load() && !here) return false;
  if (const DrawingWork* b = band.blocked.load(); b && b->left.load() != 0 && !here) return false;
  if (!band.open.load() && !can_open) return false;
  return band.next.load() < shown || closed;
}

}  // namespace

bool DrawingThreads::streamed_waiting(const DrawingWork& w, bool here) {
  if (w.list->whole_.load()) return false;
  const bool closed = w.list->closed_.load();
  const size_t shown = w.list->shown_.load();
  const bool can_open = closed || w.list->starts_cleared(shown) >= 0;
  for (int k = 0; k < w.bands; ++k) {
    if (band_waits(w.streamed[size_t(k)], shown, closed, can_open, here)) return true;
  }
  return false;
}

bool DrawingThreads::paint_streamed(DrawingWork& w, bool here) {
  if (w.list->whole_.load()) return false;  // to be painted whole instead
  // Closed first: the ops shown then are all there are.
  const bool closed = w.list->closed_.load();
  const size_t shown = w.list->shown_.load();
  const int cleared = w.list->starts_cleared(shown);
  const bool can_open = closed || cleared >= 0;
  // Threads start looking at different bands.
  const int first = int(unsigned(w.next.fetch_add(1)) % unsigned(w.bands));
  for (int i = 0; i < w.bands; ++i) {
    StreamedBand& band = w.streamed[size_t((first + i) % w.bands)];
    if (!band_waits(band, shown, closed, can_open, here)) continue;
    if (band.busy.exchange(true)) continue;
    bool ended = false;
    if (!band.finished.load() && (band.open.load() || open_band(band, w, cleared))) {
      const DrawingWork* blocked = nullptr;
      const size_t stop =
          w.list->paint_ops(*band.canvas, double(band.a), double(band.b), true, band.y0, band.y1,
                            band.next.load(), shown, here, here ? nullptr : &blocked);
      band.next.store(stop);
      band.blocked.store(blocked);
      band.held.store(stop < shown && !blocked);
      if (closed && stop == shown) {
        close_band(band, w);
        band.finished.store(true);
        ended = true;
      }
    }
    band.busy.store(false);
    if (ended && w.left.fetch_sub(1) == 1) {
      std::lock_guard<std::mutex> lock(w.mutex);
      w.done.notify_all();
    } else if (w.list->closed_.load()) {
      // The drawing thread may be waiting for this band to come free.
      { std::lock_guard<std::mutex> lock(w.mutex); }
      w.done.notify_all();
    }
    return true;
  }
  return false;
}

void DrawingThreads::poke() {
  if (sleeping_.load() == 0) return;
  { std::lock_guard<std::mutex> lock(mutex_); }
  wake_.notify_all();
}

DrawingThreads::Ticket DrawingThreads::stream(std::shared_ptr<DrawList> list,
                                              cairo_surface_t* surface, int bands) {
  auto work = std::make_shared<DrawingWork>();
  cairo_surface_flush(surface);
  work->data = cairo_image_surface_get_data(surface);
  work->format = cairo_image_surface_get_format(surface);
  work->width = cairo_image_surface_get_width(surface);
  work->height = cairo_image_surface_get_height(surface);
  work->stride = cairo_image_surface_get_stride(surface);
  work->bands = std::clamp(bands, 1, std::max(1, work->height));
  work->left = work->bands;
  work->streamed = std::make_unique<StreamedBand[]>(size_t(work->bands));
  for (int k = 0; k < work->bands; ++k) {
    work->streamed[size_t(k)].y0 = int(int64_t(work->height) * k / work->bands);
    work->streamed[size_t(k)].y1 = int(int64_t(work->height) * (k + 1) / work->bands);
  }
  // A single band would be painted straight into the surface.
  const bool shared_out = !threads_.empty() && work->data && work->bands > 1;
  if (shared_out) list->painters_ = this;
  work->list = std::move(list);
  if (shared_out) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(work);
    }
    wake_.notify_all();
  }
  return work;
}

void DrawingThreads::abandon(const Ticket& ticket) {
  if (!ticket || !ticket->streamed) return;
  DrawingWork& w = *ticket;
  {
    // Each band is taken for good, once its painter (if any) lets go of it.
    std::unique_lock<std::mutex> lock(w.mutex);
    for (int k = 0; k < w.bands; ++k) {
      StreamedBand& band = w.streamed[size_t(k)];
      w.done.wait(lock, [&] { return !band.busy.exchange(true); });
    }
  }
  // Nothing was copied into the surface yet: the bands' rows go unused.
  for (int k = 0; k < w.bands; ++k) {
    StreamedBand& band = w.streamed[size_t(k)];
    if (band.open.load() && !band.finished.load()) {
      band.canvas.reset();
      cairo_destroy(band.cr);
      cairo_surface_finish(band.surface);
      cairo_surface_destroy(band.surface);
      if (!band.scratch.empty()) give_back_scratch(std::move(band.scratch));
    }
    band.finished.store(true);
  }
  w.left.store(0);
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(queue_, ticket);
}

bool DrawingThreads::run_one(DrawingWork& w, bool here) {
  if (w.streamed) return paint_streamed(w, here);
  const int k = w.next.fetch_add(1);
  if (k >= w.bands) return false;
  if (w.task) {
    w.task();
  } else if (w.part) {
    w.part(k);
  } else if (w.data) {
    const int y0 = int(int64_t(w.height) * k / w.bands);
    const int y1 = int(int64_t(w.height) * (k + 1) / w.bands);
    w.list->paint_band(w.data, w.format, w.width, w.height, w.stride, y0, y1);
  }
  if (w.left.fetch_sub(1) == 1) {
    {
      std::lock_guard<std::mutex> lock(w.mutex);
      w.done.notify_all();
    }
    // A band painted as it is drawn may have been left to wait for this.
    DrawingThreads::shared().poke();
  }
  return true;
}

bool DrawingThreads::help(const Ticket& ticket) {
  while (run_one(*ticket)) {
  }
  return done(ticket);
}

bool DrawingThreads::done(const Ticket& ticket) {
  return !ticket || ticket->left.load() == 0;
}

void DrawingThreads::finish(const Ticket& ticket) {
  if (!ticket) return;
  if (ticket->streamed) {
    // Bands may come free again, or have been left waiting for pictures.
    for (;;) {
      while (paint_streamed(*ticket, true)) {
      }
      std::unique_lock<std::mutex> lock(ticket->mutex);
      ticket->done.wait(
          lock, [&] { return ticket->left.load() == 0 || streamed_waiting(*ticket, true); });
      if (ticket->left.load() == 0) break;
    }
  } else {
    while (run_one(*ticket)) {
    }
    std::unique_lock<std::mutex> lock(ticket->mutex);
    ticket->done.wait(lock, [&] { return ticket->left.load() == 0; });
  }
  std::lock_guard<std::mutex> lock(mutex_);
  std::erase(queue_, ticket);
}

DrawingThreads::Ticket DrawingThreads::next_work() {
  for (auto it = queue_.begin(); it != queue_.end();) {
    const DrawingWork& w = **it;
    if (w.streamed ? w.left.load() == 0 : w.next.load() >= w.bands) {
      it = queue_.erase(it);  // all taken
    } else if (!w.streamed || streamed_waiting(w, false)) {
      return *it;
    } else {
      ++it;  // a list painted as far as it is drawn yet
    }
  }
  return {};
}

void DrawingThreads::serve() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    Ticket work = next_work();
    if (!work) {
      if (stopping_) return;
      // Counted as sleeping before looking once more, so that a list that
      // grows meanwhile wakes this thread (see poke).
      sleeping_.fetch_add(1);
      work = next_work();
      if (!work) {
        wake_.wait(lock);
        sleeping_.fetch_sub(1);
        continue;
      }
      sleeping_.fetch_sub(1);
    }
    lock.unlock();
    run_one(*work);
    lock.lock();
  }
}

}  // namespace platform
