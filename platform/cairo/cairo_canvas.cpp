// Cairo canvases, image surfaces and the Graphics service. Lines get round
// joins and caps: the drawing kit's jittered outlines are meant to look
// inked with a felt pen, and mitred corners would spike at sharp turns.
#include "platform/cairo/cairo_canvas.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <numbers>
#include <vector>

#include "platform/cairo/blend.h"
#include "platform/cairo/draw_list.h"

namespace platform {

namespace {

void set_color(cairo_t* cr, Color c) {
  cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a);
}

cairo_filter_t cairo_filter(Filter f) {
  return f == Filter::Nearest ? CAIRO_FILTER_NEAREST : CAIRO_FILTER_BILINEAR;
}

cairo_surface_t* surface_of(const Surface& s) {
  auto* cs = dynamic_cast<const CairoSurface*>(&s);
  return cs ? cs->cairo_surface() : nullptr;
}

}  // namespace

// --- CairoCanvas ---

namespace {
// The wobbly ink shapes are what a frame spends its time on. Cairo's fast
// antialiasing and a coarser curve tolerance cost a quarter less and cannot
// be told apart at these line widths.
void tune_for_ink(cairo_t* cr) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_FAST);
  cairo_set_tolerance(cr, 0.5);
}
}  // namespace

void CairoCanvas::touch() const {
  static std::atomic<uint64_t> counter{0};
  changes_ = counter.fetch_add(1, std::memory_order_relaxed) + 1;
}

CairoCanvas::CairoCanvas(cairo_t* cr, std::shared_ptr<TextEngine> text)
    : cr_(cairo_reference(cr)), text_(std::move(text)) {
  touch();
  cairo_get_matrix(cr_, &base_);
  tune_for_ink(cr_);
}

CairoCanvas::CairoCanvas(cairo_surface_t* target, std::shared_ptr<TextEngine> text)
    : cr_(cairo_create(target)), text_(std::move(text)) {
  touch();
  cairo_get_matrix(cr_, &base_);
  tune_for_ink(cr_);
}

CairoCanvas::~CairoCanvas() {
  cairo_destroy(cr_);
}

TextEngine& CairoCanvas::text_engine() const {
  if (!text_) text_ = TextEngine::shared();
  return *text_;
}

void CairoCanvas::stroke_path(Color col, double width) {
  cairo_set_line_width(cr_, width);
  cairo_set_line_join(cr_, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr_, CAIRO_LINE_CAP_ROUND);
  set_color(cr_, col);
  cairo_stroke(cr_);
}

void CairoCanvas::polygon(std::span<const Vec2> points, Color fill) {
  touch();
  if (into_) return into_->polygon(points, fill);
  if (points.size() < 3 || fill.a <= 0.0) return;
  cairo_new_path(cr_);
  for (const Vec2& p : points) cairo_line_to(cr_, p.x, p.y);
  cairo_close_path(cr_);
  set_color(cr_, fill);
  cairo_fill(cr_);
}

void CairoCanvas::polyline(std::span<const Vec2> points, Color col, double width) {
  touch();
  if (into_) return into_->polyline(points, col, width);
  if (points.size() < 2 || width <= 0.0 || col.a <= 0.0) return;
  cairo_new_path(cr_);
  for (const Vec2& p : points) cairo_line_to(cr_, p.x, p.y);
  stroke_path(col, width);
}

void CairoCanvas::segment(Vec2 a, Vec2 b, Color col, double width) {
  touch();
  if (into_) return into_->segment(a, b, col, width);
  if (width <= 0.0 || col.a <= 0.0) return;
  cairo_new_path(cr_);
  cairo_move_to(cr_, a.x, a.y);
  cairo_line_to(cr_, b.x, b.y);
  stroke_path(col, width);
}

void CairoCanvas::circle(Vec2 centre, double radius, Color col) {
  touch();
  if (into_) return into_->circle(centre, radius, col);
  if (radius <= 0.0 || col.a <= 0.0) return;
  cairo_new_path(cr_);
  cairo_arc(cr_, centre.x, centre.y, radius, 0.0, 2.0 * std::numbers::pi);
  set_color(cr_, col);
  cairo_fill(cr_);
}

void CairoCanvas::arc(Vec2 centre, double radius, double a0, double a1, int points, Color col,
                      double width) {
  touch();
  if (into_) return into_->arc(centre, radius, a0, a1, points, col, width);
  if (points < 2 || width <= 0.0 || col.a <= 0.0) return;
  cairo_new_path(cr_);
  for (int k = 0; k < points; ++k) {
    const double a = a0 + (a1 - a0) * double(k) / double(points - 1);
    cairo_line_to(cr_, centre.x + std::cos(a) * radius, centre.y + std::sin(a) * radius);
  }
  stroke_path(col, width);
}

void CairoCanvas::text(const Font& font, Vec2 pos, std::string_view s, double box_width, int size,
                       Color col) {
  touch();
  if (into_) return into_->text(font, pos, s, box_width, size, col);
  // Letters keep full antialiasing, like the cached text they must match.
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_tolerance(cr_, 0.1);
  text_engine().draw(cr_, font, pos, s, box_width, size, col, 0.0, col);
  cairo_restore(cr_);
}

void CairoCanvas::outlined_text(const Font& font, Vec2 pos, std::string_view s, double box_width,
                                int size, Color col, double outline, Color outline_col) {
  touch();
  if (into_) return into_->outlined_text(font, pos, s, box_width, size, col, outline, outline_col);
  cairo_save(cr_);
  cairo_set_antialias(cr_, CAIRO_ANTIALIAS_DEFAULT);
  cairo_set_tolerance(cr_, 0.1);
  text_engine().draw(cr_, font, pos, s, box_width, size, col, outline, outline_col);
  cairo_restore(cr_);
}

double CairoCanvas::text_width(const Font& font, std::string_view s, int size) {
  return text_engine().width(font, s, size);
}

void CairoCanvas::apply_transform(Vec2 offset, double rotation, Vec2 scale) {
  // Cairo applies the last operation to points first, so this order gives
  // p -> offset + R(rotation) * (scale * p).
  cairo_set_matrix(cr_, &base_);
  cairo_translate(cr_, offset.x, offset.y);
  cairo_rotate(cr_, rotation);
  cairo_scale(cr_, scale.x, scale.y);
  if (into_) into_->apply_transform(offset, rotation, scale);
}

namespace {

// Whether the context's clip is the whole of its w x h target, whose
// pixels lie ox, oy from device space (a band's offset). Its clip
// extents come in user space: under a transform that only moves and
// scales, they are turned back into device pixels here, which spares each
// sprite painted by hand a save and restore of the context.
bool unclipped(cairo_t* cr, int w, int h, double ox, double oy) {
  double x1, y1, x2, y2;
  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  if (m.xy == 0.0 && m.yx == 0.0 && m.xx > 0.0 && m.yy > 0.0) {
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_user_to_device(cr, &x1, &y1);
    cairo_user_to_device(cr, &x2, &y2);
  } else {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_clip_extents(cr, &x1, &y1, &x2, &y2);
    cairo_restore(cr);
  }
  return x1 + ox <= 0.0 && y1 + oy <= 0.0 && x2 + ox >= w && y2 + oy >= h;
}

// Paints an image surface over the context's target 1:1 with its top-left
// at the whole device pixel (x, y), by hand: for sprites and cached pictures
// cairo's setting up of each paint costs more than the blending itself, and
// the blending is pixman's. False (nothing done) when the target is not a
// plain image surface, a clip or another operator is set, or the formats do
// not suit.
bool blend_over(cairo_t* cr, cairo_surface_t* src, int x, int y,
                const CairoSurface::Box* box = nullptr, bool flush_src = true,
                bool only_ask = false, int row0 = INT_MIN, int row1 = INT_MAX) {
  if (cairo_get_operator(cr) != CAIRO_OPERATOR_OVER) return false;
  cairo_surface_t* dst = cairo_get_group_target(cr);
  if (cairo_surface_get_type(dst) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_surface_get_type(src) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(src) != CAIRO_FORMAT_ARGB32) {
    return false;
  }
  const cairo_format_t df = cairo_image_surface_get_format(dst);
  if (df != CAIRO_FORMAT_ARGB32 && df != CAIRO_FORMAT_RGB24) return false;
  // A device point (x, y) lies on the target's pixel (x + ox, y + oy): a
  // band of a larger surface is offset so.
  double ox = 0, oy = 0;
  cairo_surface_get_device_offset(dst, &ox, &oy);
  if (ox != std::round(ox) || oy != std::round(oy) || std::abs(ox) > 1e8 || std::abs(oy) > 1e8) {
    return false;
  }
  const int dw = cairo_image_surface_get_width(dst), dh = cairo_image_surface_get_height(dst);
  if (!unclipped(cr, dw, dh, ox, oy)) return false;
  if (only_ask) return true;  // it would
  x += int(ox);
  y += int(oy);
  const int sw = cairo_image_surface_get_width(src), sh = cairo_image_surface_get_height(src);
  // Only the part that holds ink, where it is known.
  const CairoSurface::Box all{0, 0, sw, sh, {}};
  const CairoSurface::Box& b = box ? *box : all;
  // Rows outside [row0, row1) (device rows) are left alone.
  const int lo = row0 == INT_MIN ? 0 : std::max(0, row0 + int(oy));
  const int hi = row1 == INT_MAX ? dh : std::min(dh, row1 + int(oy));
  const int x0 = std::max(x + b.x0, 0), y0 = std::max(y + b.y0, lo);
  const int x1 = std::min(x + b.x1, dw), y1 = std::min(y + b.y1, hi);
  const bool by_row = b.rows.size() == size_t(sh);
  if (x0 >= x1 || y0 >= y1) return true;
  if (flush_src) cairo_surface_flush(src);
  cairo_surface_flush(dst);
  const int ss = cairo_image_surface_get_stride(src) / 4,
            ds = cairo_image_surface_get_stride(dst) / 4;
  const auto* sp = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(src));
  auto* dp = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(dst));
  // A target without alpha reads as opaque.
  const uint32_t opaque = df == CAIRO_FORMAT_RGB24 ? 0xff000000u : 0u;
  if (!by_row) {
    blend_rows(sp + size_t(y0 - y) * size_t(ss) + size_t(x0 - x), ss,
               dp + size_t(y0) * size_t(ds) + size_t(x0), ds, x1 - x0, y1 - y0, opaque);
  } else {
    // Calls f(source, target, n) for each span of the row that holds ink.
    auto each_span = [&](int row, auto&& f) {
      const uint32_t* srow = sp + size_t(row - y) * size_t(ss);
      uint32_t* drow = dp + size_t(row) * size_t(ds);
      const std::array<int, 4>& runs = b.rows[size_t(row - y)];
      for (int r = 0; r < 4; r += 2) {
        const int from = std::max(x + runs[size_t(r)], x0),
                  to = std::min(x + runs[size_t(r) + 1], x1);
        if (from < to) f(srow + (from - x), drow + from, to - from);
      }
    };
    for (int row = y0; row < std::min(y0 + ROWS_AHEAD, y1); ++row) each_span(row, prefetch_pixels);
    for (int row = y0; row < y1; ++row) {
      if (row + ROWS_AHEAD < y1) each_span(row + ROWS_AHEAD, prefetch_pixels);
      each_span(row,
                [opaque](const uint32_t* s, uint32_t* d, int n) { blend_row(s, d, n, opaque); });
    }
  }
  cairo_surface_mark_dirty_rectangle(dst, x0, y0, x1 - x0, y1 - y0);
  return true;
}

// The whole device pixel where a picture painted 1:1 at pos lands, when the
// transform neither scales nor turns it and sampling needs no filter.
bool device_pixel(const cairo_matrix_t& m, Vec2 pos, Vec2 scale, Filter f, int& x, int& y) {
  if (m.xy != 0.0 || m.yx != 0.0 || std::abs(m.xx * scale.x - 1.0) > 1e-9 ||
      std::abs(m.yy * scale.y - 1.0) > 1e-9) {
    return false;
  }
  const double dx = m.xx * pos.x + m.x0, dy = m.yy * pos.y + m.y0;
  const double rx = std::round(dx), ry = std::round(dy);
  if (f != Filter::Nearest && (std::abs(dx - rx) > 1e-6 || std::abs(dy - ry) > 1e-6)) return false;
  if (std::abs(rx) > 1e8 || std::abs(ry) > 1e8) return false;
  x = int(rx);
  y = int(ry);
  return true;
}

}  // namespace

bool CairoCanvas::blend(cairo_surface_t* src, int x, int y, const InkBox* box,
                        const std::shared_ptr<DrawingWork>& ready) {
  if (!into_) return blend_over(cr_, src, x, y, box);
  // Kept for later where blending by hand would do now.
  if (!blend_over(cr_, src, x, y, box, !ready, true)) return false;
  into_->blit(src, x, y, box, ready);
  return true;
}

cairo_surface_t* CairoCanvas::source_of(const Surface& s,
                                        std::shared_ptr<DrawingWork>& ready) const {
  ready.reset();
  const auto* cs = dynamic_cast<const CairoSurface*>(&s);
  if (!cs) return nullptr;
  if (!into_) return cs->cairo_surface();
  return cs->surface_drawn_ahead(ready);
}

void CairoCanvas::blit_picture(cairo_surface_t* picture, int x, int y, const InkBox* box) {
  touch();
  if (blend_over(cr_, picture, x, y, box, false, false, rows0_, rows1_)) return;
  paint_steps(picture, {{PaintStep::Save},
                        {PaintStep::Identity},
                        {PaintStep::Source, double(x), double(y)},
                        {PaintStep::Filter, 0, 0, 0, 0, CAIRO_FILTER_NEAREST},
                        {PaintStep::Paint, 1.0},
                        {PaintStep::Restore}});
}

void CairoCanvas::paint_steps(cairo_surface_t* src, std::initializer_list<PaintStep> steps,
                              const std::shared_ptr<DrawingWork>& ready, bool replaces) {
  if (into_) {
    into_->paint_steps(src, steps, ready, replaces);
  } else {
    run_paint_steps(cr_, src, steps);
  }
}

void CairoCanvas::paint_source(cairo_surface_t* src, Vec2 pos, Vec2 scale, Filter f, double alpha,
                               const CairoSurface* of, const std::shared_ptr<DrawingWork>& ready) {
  if (!src || scale.x == 0.0 || scale.y == 0.0 || alpha <= 0.0) return;
  if (alpha >= 1.0) {
    cairo_matrix_t m;
    cairo_get_matrix(cr_, &m);
    int x = 0, y = 0;
    // The box of a picture still being drawn is not known: all of it then.
    if (device_pixel(m, pos, scale, f, x, y) &&
        blend(src, x, y, of && !ready ? of->content_box() : nullptr, ready)) {
      return;
    }
  }
  paint_steps(src,
              {{PaintStep::Save},
               {PaintStep::Translate, pos.x, pos.y},
               {PaintStep::Scale, scale.x, scale.y},
               {PaintStep::Source, 0.0, 0.0},
               {PaintStep::Filter, 0, 0, 0, 0, cairo_filter(f)},
               {PaintStep::Paint, std::min(alpha, 1.0)},
               {PaintStep::Restore}},
              ready);
}

void CairoCanvas::paint_picture(cairo_surface_t* picture, int x, int y, double alpha) {
  touch();
  // The picture was flushed when it was made and is never drawn on again.
  if (alpha >= 1.0 && blend_over(cr_, picture, x, y, nullptr, false, false, rows0_, rows1_)) return;
  // As the text engine paints a kept label.
  cairo_save(cr_);
  cairo_identity_matrix(cr_);
  cairo_set_source_surface(cr_, picture, x, y);
  cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
  if (alpha < 1.0) {
    cairo_paint_with_alpha(cr_, alpha);
  } else {
    cairo_paint(cr_);
  }
  cairo_restore(cr_);
}

void CairoCanvas::draw_surface(const Surface& s, Vec2 pos, Vec2 scale, Filter f, double alpha) {
  touch();
  std::shared_ptr<DrawingWork> ready;
  cairo_surface_t* src = source_of(s, ready);
  paint_source(src, pos, scale, f, alpha, dynamic_cast<const CairoSurface*>(&s), ready);
}

namespace {

// An image shown blown up by a whole factor k with nearest sampling (the
// snow), kept as a ready k-times copy that follows the image's changed
// pixels, so a frame paints it 1:1 instead of scaling it up again.
class ScaledCopy final : public ImageCache {
 public:
  ~ScaledCopy() override {
    if (surface_) cairo_surface_destroy(surface_);
  }

  // Brings the copy up to date with img at factor k; false if it cannot be made.
  bool follow(const PixelImage& img, int k) {
    const bool same =
        surface_ && k == k_ && img.width == w_ && img.height == h_ && img.pixels.data() == source_;
    if (same && img.generation == generation_) return true;
    if (!same) {
      if (surface_) cairo_surface_destroy(surface_);
      surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, img.width * k, img.height * k);
      if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        return false;
      }
      k_ = k;
      w_ = img.width;
      h_ = img.height;
      source_ = img.pixels.data();
    }
    cairo_surface_flush(surface_);
    if (!same || img.changed_all || img.generation != generation_ + 1) {
      put_all(img);
    } else {
      for (uint32_t i : img.changed) {
        if (i < img.pixels.size())
          put(int(i % uint32_t(w_)), int(i / uint32_t(w_)), img.pixels[i], first_row_, last_row_);
      }
    }
    cairo_surface_mark_dirty(surface_);
    generation_ = img.generation;
    return true;
  }

  // The copy and the rows that ever held a visible pixel, in the copy's
  // pixels: [top, top + height); false when none did.
  cairo_surface_t* surface() const { return surface_; }
  bool inked_rows(double& top, double& width, double& height) const {
    if (last_row_ < first_row_) return false;
    top = first_row_ * k_;
    width = w_ * k_;
    height = (last_row_ + 1 - first_row_) * k_;
    return true;
  }

 private:
  // Every pixel anew: a whole window's worth of rows, on the first frame of
  // fresh memory too, so they are shared out over the drawing threads.
  void put_all(const PixelImage& img) {
    DrawingThreads& threads = DrawingThreads::shared();
    const int parts = std::clamp(h_ / 32, 1, threads.threads() + 1);
    std::vector<std::pair<int, int>> inked(size_t(parts), {h_, -1});
    const auto put_rows = [&](int part) {
      auto& [first, last] = inked[size_t(part)];
      for (int y = h_ * part / parts, end = h_ * (part + 1) / parts; y < end; ++y) {
        for (int x = 0; x < w_; ++x)
          put(x, y, img.pixels[size_t(y) * size_t(w_) + size_t(x)], first, last);
      }
    };
    threads.finish(threads.share(parts, put_rows));
    first_row_ = h_;
    last_row_ = -1;
    for (const auto& [first, last] : inked) {
      first_row_ = std::min(first_row_, first);
      last_row_ = std::max(last_row_, last);
    }
  }

  // Writes one pixel's k x k block and widens [first, last], the rows that
  // hold a visible pixel.
  void put(int x, int y, uint32_t px, int& first, int& last) {
    if (px != 0) {
      first = std::min(first, y);
      last = std::max(last, y);
    }
    const int stride = cairo_image_surface_get_stride(surface_) / 4;
    uint32_t* row = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_)) +
                    size_t(y) * size_t(k_) * size_t(stride) + size_t(x) * size_t(k_);
    for (int r = 0; r < k_; ++r, row += stride) std::fill(row, row + k_, px);
  }

  cairo_surface_t* surface_ = nullptr;
  int k_ = 0, w_ = 0, h_ = 0;
  const uint32_t* source_ = nullptr;
  uint64_t generation_ = 0;
  int first_row_ = 0, last_row_ = -1;
};

// The whole factor an image is blown up by on the device, or 0 when it is
// not drawn that way.
int whole_factor(const cairo_matrix_t& m, Vec2 scale) {
  if (m.xy != 0.0 || m.yx != 0.0) return 0;
  const double kx = m.xx * scale.x, ky = m.yy * scale.y;
  const long k = std::lround(kx);
  if (k < 2 || k > 16 || std::abs(kx - double(k)) > 1e-9 || std::abs(ky - double(k)) > 1e-9)
    return 0;
  return int(k);
}

// The frame's first two layers kept composed: an opaque surface (the
// background) with an image blown up by a whole factor k over it (the
// snow), blended as cairo blends them. It follows the image's changed
// pixels and starts over when the surface has been drawn into, when either
// is replaced or when the two move apart. It keeps the image's own scaled
// copy too, for the frames in which the surface has just changed: those
// paint the two as before, since composing them first would cost a pass
// more.
class ComposedLayer final : public ImageCache {
 public:
  ~ComposedLayer() override {
    if (surface_) cairo_surface_destroy(surface_);
  }

  ScaledCopy snow;

  // Whether under holds the pixels it held at the last call: only then is
  // composing worth it.
  bool settled(const CairoSurface& under) {
    const bool still = &under == last_under_ && under.changes() == last_changes_;
    last_under_ = &under;
    last_changes_ = under.changes();
    if (!still) surface_ok_ = false;
    return still;
  }

  // The two composed, with the image's top-left at (dx, dy) of the
  // surface's; null if no room for them could be had.
  cairo_surface_t* follow(const CairoSurface& under, const PixelImage& img, int k, int dx, int dy) {
    const int w = under.width(), h = under.height();
    const bool same = surface_ok_ && w == w_ && h == h_ && k == k_ && dx == dx_ && dy == dy_ &&
                      img.width == iw_ && img.height == ih_ && img.pixels.data() == source_;
    if (same && img.generation == generation_) return surface_;
    if (!surface_ || w != w_ || h != h_) {
      if (surface_) cairo_surface_destroy(surface_);
      surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
      if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface_);
        surface_ = nullptr;
        surface_ok_ = false;
        return nullptr;
      }
    }
    cairo_surface_t* us = under.cairo_surface();
    cairo_surface_flush(us);
    cairo_surface_flush(surface_);
    under_px_ = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(us));
    under_stride_ = cairo_image_surface_get_stride(us) / 4;
    px_ = reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(surface_));
    stride_ = cairo_image_surface_get_stride(surface_) / 4;
    w_ = w, h_ = h, k_ = k, dx_ = dx, dy_ = dy;
    if (!same || img.changed_all || img.generation != generation_ + 1) {
      iw_ = img.width, ih_ = img.height;
      source_ = img.pixels.data();
      compose_all(img);
    } else {
      for (uint32_t i : img.changed) {
        if (i < img.pixels.size()) {
          compose_cell(int(i % uint32_t(iw_)), int(i / uint32_t(iw_)), img.pixels[i]);
        }
      }
    }
    cairo_surface_mark_dirty(surface_);
    generation_ = img.generation;
    surface_ok_ = true;
    return surface_;
  }

 private:
  void compose_all(const PixelImage& img) {
    for (int y = 0; y < h_; ++y) {
      std::copy_n(under_px_ + size_t(y) * size_t(under_stride_), w_,
                  px_ + size_t(y) * size_t(stride_));
    }
    // Each of the image's rows blown up once, then blended k times.
    const int x0 = std::max(dx_, 0), x1 = std::min(dx_ + iw_ * k_, w_);
    if (x0 >= x1) return;
    row_.resize(size_t(iw_) * size_t(k_));
    for (int gy = 0; gy < ih_; ++gy) {
      const uint32_t* src = img.pixels.data() + size_t(gy) * size_t(iw_);
      bool any = false;
      for (int gx = 0; gx < iw_; ++gx) {
        any = any || src[gx] != 0;
        std::fill_n(row_.data() + size_t(gx) * size_t(k_), k_, src[gx]);
      }
      if (!any) continue;
      for (int r = 0; r < k_; ++r) {
        const int y = dy_ + gy * k_ + r;
        if (y < 0 || y >= h_) continue;
        blend_row(row_.data() + (x0 - dx_), px_ + size_t(y) * size_t(stride_) + size_t(x0), x1 - x0,
                  0u);
      }
    }
  }

  void compose_cell(int gx, int gy, uint32_t s) {
    const int x0 = std::max(dx_ + gx * k_, 0), x1 = std::min(dx_ + gx * k_ + k_, w_);
    if (x0 >= x1) return;
    fill_.assign(size_t(k_), s);
    for (int r = 0; r < k_; ++r) {
      const int y = dy_ + gy * k_ + r;
      if (y < 0 || y >= h_) continue;
      uint32_t* d = px_ + size_t(y) * size_t(stride_) + size_t(x0);
      std::copy_n(under_px_ + size_t(y) * size_t(under_stride_) + size_t(x0), x1 - x0, d);
      blend_row(fill_.data(), d, x1 - x0, 0u);
    }
  }

  cairo_surface_t* surface_ = nullptr;
  bool surface_ok_ = false;
  const CairoSurface* last_under_ = nullptr;
  uint64_t last_changes_ = 0;
  int w_ = 0, h_ = 0, k_ = 0, dx_ = 0, dy_ = 0, iw_ = 0, ih_ = 0;
  const uint32_t* source_ = nullptr;
  uint64_t generation_ = 0;
  const uint32_t* under_px_ = nullptr;
  uint32_t* px_ = nullptr;
  int under_stride_ = 0, stride_ = 0;
  std::vector<uint32_t> row_, fill_;
};

// The scaled copy an image keeps beside it, made on first use.
ScaledCopy& scaled_copy_of(const PixelImage& img) {
  if (auto layer = std::dynamic_pointer_cast<ComposedLayer>(img.presenter_cache)) {
    return layer->snow;
  }
  auto copy = std::dynamic_pointer_cast<ScaledCopy>(img.presenter_cache);
  if (!copy) {
    copy = std::make_shared<ScaledCopy>();
    img.presenter_cache = copy;
  }
  return *copy;
}

}  // namespace

void CairoCanvas::draw_image(const PixelImage& img, Vec2 pos, Vec2 scale, Filter f, double alpha) {
  touch();
  if (img.width <= 0 || img.height <= 0 ||
      img.pixels.size() < size_t(img.width) * size_t(img.height)) {
    return;
  }
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (const int k = whole_factor(m, scale); k && f == Filter::Nearest && alpha >= 1.0) {
    ScaledCopy& copy = scaled_copy_of(img);
    if (copy.follow(img, k)) {
      // Nearest sampling puts the image's corner on a whole device pixel.
      const double x = std::round(m.xx * pos.x + m.x0), y = std::round(m.yy * pos.y + m.y0);
      double top = 0, width = 0, height = 0;
      if (!copy.inked_rows(top, width, height)) return;
      paint_steps(copy.surface(), {{PaintStep::Save},
                                   {PaintStep::Identity},
                                   {PaintStep::Source, x, y},
                                   {PaintStep::NewPath},
                                   {PaintStep::Rect, x, y + top, width, height},
                                   {PaintStep::Fill},
                                   {PaintStep::Restore}});
      return;
    }
  }
  const int stride = cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, img.width);
  if (stride != img.width * 4) return;  // ARGB32 rows are always packed
  // Cairo only reads a source, so wrapping the const pixels is safe and
  // spares a copy of the image every frame.
  auto* data = reinterpret_cast<unsigned char*>(const_cast<uint32_t*>(img.pixels.data()));
  cairo_surface_t* src =
      cairo_image_surface_create_for_data(data, CAIRO_FORMAT_ARGB32, img.width, img.height, stride);
  paint_source(src, pos, scale, f, alpha);
  // A list drawn into keeps its own hold on the wrapper; the pixels stay.
  if (!into_) cairo_surface_finish(src);
  cairo_surface_destroy(src);
}

void CairoCanvas::copy_surface(const Surface& s, Vec2 pos) {
  touch();
  std::shared_ptr<DrawingWork> ready;
  if (cairo_surface_t* src = source_of(s, ready))
    copy_source(src, s.width(), s.height(), pos, ready);
}

void CairoCanvas::copy_source(cairo_surface_t* src, int width, int height, Vec2 pos,
                              const std::shared_ptr<DrawingWork>& ready) {
  // Nearest sampling puts the surface's corner on a whole device pixel.
  double x = pos.x, y = pos.y;
  cairo_user_to_device(cr_, &x, &y);
  x = std::round(x);
  y = std::round(y);
  const bool replaces = covers_target(x, y, width, height);
  cairo_device_to_user(cr_, &x, &y);
  paint_steps(src,
              {{PaintStep::Save},
               {PaintStep::Operator, 0, 0, 0, 0, CAIRO_OPERATOR_SOURCE},
               {PaintStep::Source, x, y},
               {PaintStep::Filter, 0, 0, 0, 0, CAIRO_FILTER_NEAREST},
               {PaintStep::NewPath},
               {PaintStep::Rect, x, y, double(width), double(height)},
               {PaintStep::Fill},
               {PaintStep::Restore}},
              ready, replaces);
}

// True when a width x height rectangle placed at device pixel (x, y) under
// the current matrix covers the whole target image.
bool CairoCanvas::covers_target(double x, double y, int width, int height) const {
  cairo_surface_t* target = cairo_get_target(cr_);
  if (cairo_surface_get_type(target) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (m.xy != 0.0 || m.yx != 0.0 || m.xx <= 0.0 || m.yy <= 0.0) return false;
  double ox = 0.0, oy = 0.0;
  cairo_surface_get_device_offset(target, &ox, &oy);
  return x + ox <= 0.0 && y + oy <= 0.0 &&
         x + ox + width * m.xx >= cairo_image_surface_get_width(target) &&
         y + oy + height * m.yy >= cairo_image_surface_get_height(target);
}

void CairoCanvas::copy_surface_under_image(const Surface& under, Vec2 under_pos,
                                           const PixelImage& img, Vec2 img_pos, Vec2 img_scale) {
  touch();
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  const auto* cs = dynamic_cast<const CairoSurface*>(&under);
  // A background still being drawn ahead is left to the list to wait for:
  // this frame has it copied, not composed.
  const bool drawing = cs && into_ && !cs->drawn();
  if (cs && !drawing) cs->settle();
  const int k = whole_factor(m, img_scale);
  const bool unscaled = m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0;
  const bool image_ok = img.width > 0 && img.height > 0 &&
                        img.pixels.size() >= size_t(img.width) * size_t(img.height);
  if (cs && k && unscaled && image_ok) {
    // Where copy_surface and draw_image would put the two, in device pixels.
    const double bx = std::round(under_pos.x + m.x0), by = std::round(under_pos.y + m.y0);
    const double sx = std::round(img_pos.x + m.x0), sy = std::round(img_pos.y + m.y0);
    if (std::max({std::abs(bx), std::abs(by), std::abs(sx), std::abs(sy)}) < 1e8) {
      auto layer = std::dynamic_pointer_cast<ComposedLayer>(img.presenter_cache);
      if (!layer) {
        layer = std::make_shared<ComposedLayer>();
        img.presenter_cache = layer;
      }
      if (layer->settled(*cs) && !drawing) {
        // The scaled copy keeps up as well, for the next frame that needs it.
        layer->snow.follow(img, k);
        if (cairo_surface_t* both = layer->follow(*cs, img, k, int(sx - bx), int(sy - by))) {
          copy_source(both, under.width(), under.height(), under_pos);
          return;
        }
      }
    }
  }
  Canvas::copy_surface_under_image(under, under_pos, img, img_pos, img_scale);
}

void CairoCanvas::draw_sprite(const Surface& s, Vec2 centre, double rotation, double scale,
                              double alpha) {
  touch();
  cairo_surface_t* src = surface_of(s);
  if (!src || scale == 0.0 || alpha <= 0.0) return;
  const double w = s.width(), h = s.height();
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (rotation == 0.0 && scale == 1.0 && m.xx == 1.0 && m.yy == 1.0 && m.xy == 0.0 && m.yx == 0.0) {
    // Unturned, unscaled sprites (particles carry their turn in the picture)
    // land on whole device pixels and need no filtering.
    const double dx = std::round(centre.x - w * 0.5 + m.x0) - m.x0;
    const double dy = std::round(centre.y - h * 0.5 + m.y0) - m.y0;
    if (alpha >= 1.0 && std::abs(dx + m.x0) < 1e8 && std::abs(dy + m.y0) < 1e8 &&
        blend(src, int(dx + m.x0), int(dy + m.y0),
              static_cast<const CairoSurface&>(s).content_box())) {
      return;
    }
    if (alpha < 1.0) {
      paint_steps(src, {{PaintStep::Save},
                        {PaintStep::Source, dx, dy},
                        {PaintStep::Filter, 0, 0, 0, 0, CAIRO_FILTER_NEAREST},
                        {PaintStep::NewPath},
                        {PaintStep::Rect, dx, dy, w, h},
                        {PaintStep::Clip},
                        {PaintStep::Paint, alpha},
                        {PaintStep::Restore}});
    } else {
      paint_steps(src, {{PaintStep::Save},
                        {PaintStep::Source, dx, dy},
                        {PaintStep::Filter, 0, 0, 0, 0, CAIRO_FILTER_NEAREST},
                        {PaintStep::NewPath},
                        {PaintStep::Rect, dx, dy, w, h},
                        {PaintStep::Fill},
                        {PaintStep::Restore}});
    }
    return;
  }
  // Padding keeps the sprite's edge pixels from fading into transparency
  // under the filter; the clip stops the padding from covering the canvas.
  paint_steps(src, {{PaintStep::Save},
                    {PaintStep::Translate, centre.x, centre.y},
                    {PaintStep::Rotate, rotation},
                    {PaintStep::Scale, scale, scale},
                    {PaintStep::Translate, -w * 0.5, -h * 0.5},
                    {PaintStep::Source, 0.0, 0.0},
                    {PaintStep::Filter, 0, 0, 0, 0, CAIRO_FILTER_BILINEAR},
                    {PaintStep::Extend, 0, 0, 0, 0, CAIRO_EXTEND_PAD},
                    {PaintStep::NewPath},
                    {PaintStep::Rect, 0.0, 0.0, w, h},
                    {PaintStep::Clip},
                    {PaintStep::Paint, std::min(alpha, 1.0)},
                    {PaintStep::Restore}});
}

void CairoCanvas::clear(Color c) {
  touch();
  if (into_) return into_->clear(c);
  cairo_save(cr_);
  cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
  set_color(cr_, c);
  cairo_paint(cr_);
  cairo_restore(cr_);
}

// --- CairoSurface ---

CairoSurface::CairoSurface(int width, int height, std::shared_ptr<TextEngine> text)
    : surface_(
          cairo_image_surface_create(CAIRO_FORMAT_ARGB32, std::max(width, 1), std::max(height, 1))),
      canvas_(std::make_unique<CairoCanvas>(surface_, std::move(text))) {}

CairoSurface::CairoSurface(cairo_surface_t* surface, std::shared_ptr<TextEngine> text)
    : surface_(cairo_surface_reference(surface)),
      canvas_(std::make_unique<CairoCanvas>(surface_, std::move(text))) {}

CairoSurface::~CairoSurface() {
  settle();
  canvas_.reset();
  cairo_surface_destroy(surface_);
}

int CairoSurface::width() const {
  return cairo_image_surface_get_width(surface_);
}
int CairoSurface::height() const {
  return cairo_image_surface_get_height(surface_);
}

void CairoSurface::clear() {
  settle();
  cairo_t* cr = canvas_->context();  // counts as a change
  cairo_save(cr);
  cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
  cairo_paint(cr);
  cairo_restore(cr);
}

bool CairoSurface::write_png(const std::string& path) {
  settle();
  if (path.empty() || cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return false;
  cairo_surface_flush(surface_);
  return cairo_surface_write_to_png(surface_, path.c_str()) == CAIRO_STATUS_SUCCESS;
}

const unsigned char* CairoSurface::data() const {
  settle();
  return cairo_image_surface_get_data(surface_);
}
unsigned char* CairoSurface::data() {
  settle();
  canvas_->touch();
  return cairo_image_surface_get_data(surface_);
}
int CairoSurface::stride() const {
  return cairo_image_surface_get_stride(surface_);
}
void CairoSurface::flush() {
  settle();
  cairo_surface_flush(surface_);
}
void CairoSurface::mark_dirty() {
  settle();
  canvas_->touch();
  cairo_surface_mark_dirty(surface_);
}

const CairoSurface::Box* CairoSurface::content_box() const {
  settle();
  const uint64_t now = canvas_->changes();
  if (box_of_ == now) return &box_;
  if (seen_ != now) {
    seen_ = now;
    return nullptr;
  }
  cairo_surface_flush(surface_);
  const int w = width(), h = height();
  const int stride = cairo_image_surface_get_stride(surface_) / 4;
  const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(surface_));
  // A clear stretch this long within a row is left out of it.
  constexpr int GAP = 32;
  Box b{w, h, 0, 0, {}};
  b.rows.assign(size_t(h), {0, 0, 0, 0});
  bool split = false;
  for (int y = 0; y < h; ++y) {
    const uint32_t* row = px + size_t(y) * size_t(stride);
    int first = 0;
    while (first < w && row[first] == 0) ++first;
    if (first == w) continue;
    int last = w;
    while (row[last - 1] == 0) --last;
    // The longest clear stretch between the row's first and last ink.
    int gap_at = last, gap = 0;
    for (int x = first; x < last;) {
      if (row[x] != 0) {
        ++x;
        continue;
      }
      int end = x;
      while (row[end] == 0) ++end;
      if (end - x > gap) gap = end - x, gap_at = x;
      x = end;
    }
    split = split || gap >= GAP;
    b.rows[size_t(y)] = gap >= GAP ? std::array<int, 4>{first, gap_at, gap_at + gap, last}
                                   : std::array<int, 4>{first, last, last, last};
    b.x0 = std::min(b.x0, first);
    b.x1 = std::max(b.x1, last);
    b.y0 = std::min(b.y0, y);
    b.y1 = y + 1;
  }
  if (!split) b.rows.clear();   // the box alone says as much
  if (b.x0 >= b.x1) b = Box{};  // clear all over
  box_ = b;
  box_of_ = now;
  return &box_;
}

namespace {
// Pictures of this many pixels or more are shared out in bands; a sprite is
// made whole on one thread, beside the others.
constexpr int64_t LARGE_PICTURE = 512 * 512;
// More bands even out the work between threads, but each one paints the
// shapes that cross its edges again, and its rows to spare.
constexpr int BANDS_PER_THREAD = 2;
}  // namespace

void CairoSurface::draw_ahead(const std::function<void(Canvas&)>& paint) {
  settle();
  DrawingThreads& threads = DrawingThreads::shared();
  if (threads.threads() == 0) {
    paint(*canvas_);
    return;
  }
  auto list = std::make_shared<DrawList>(canvas_->text_engine());
  paint(*list);
  canvas_->touch();
  if (!list->complete()) {
    paint(*canvas_);
    return;
  }
  if (!list->paints_anywhere()) {
    list->paint_whole(*canvas_);
    return;
  }
  const bool large = int64_t(width()) * height() >= LARGE_PICTURE;
  const int bands =
      large ? std::clamp(height() / 64, 1, BANDS_PER_THREAD * (threads.threads() + 1)) : 1;
  ahead_ = threads.start(std::move(list), surface_, bands);
  // Cairo is told now that the pixels change behind its back (a surface it
  // knows to be clear would be painted from as clear, say): whatever paints
  // from this one next, the list included, first waits for the drawing.
  cairo_surface_mark_dirty(surface_);
}

// The change count moved when the drawing began, and nothing was drawn
// since: it still stands for the picture now made.
void CairoSurface::settle() const {
  if (!ahead_) return;
  DrawingThreads::shared().finish(ahead_);
  ahead_.reset();
  cairo_surface_mark_dirty(surface_);
}

bool CairoSurface::drawn() const {
  return !ahead_ || DrawingThreads::done(ahead_);
}

// --- CairoGraphics ---

CairoGraphics::CairoGraphics(std::shared_ptr<TextEngine> text) : text_(std::move(text)) {}

std::unique_ptr<Surface> CairoGraphics::make_surface(int width, int height) {
  return std::make_unique<CairoSurface>(width, height, text_);
}

}  // namespace platform
