// Pango layout, drawing and caching of the canvases' text. Layouts are made
// in a context without hinting or glyph-position rounding, so a string has the
// same shape at every scale and a surface rendered for one scale matches what
// live drawing gives there.
#include "platform/cairo/text_engine.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "platform/cairo/draw_list.h"

namespace platform {

namespace {

constexpr size_t kMaxWidthEntries = 4096;
constexpr size_t kMaxDescriptions = 256;
constexpr int kMaxCachedSide = 4096;
constexpr double kExactSteps = 64.0;  // scales of whole 1/64ths are kept as they are
constexpr double kMinScale = 1.0 / 256.0;

uint8_t channel_byte(double c) {
  return uint8_t(std::lround(std::clamp(c, 0.0, 1.0) * 255.0));
}

void append_color(std::string& key, Color c) {
  key.push_back(char(channel_byte(c.r)));
  key.push_back(char(channel_byte(c.g)));
  key.push_back(char(channel_byte(c.b)));
  key.push_back(char(channel_byte(c.a)));
}

void append_int(std::string& key, long v) {
  key.append(std::to_string(v));
  key.push_back('\x1f');
}

void append_font(std::string& key, const Font& font, int size) {
  key.append(font.family);
  key.push_back('\x1f');
  key.push_back(font.bold ? 'b' : 'r');
  append_int(key, size);
}

// A matrix that only scales (up, on both axes) and moves keeps text on the
// pixel grid, so its origin can be snapped to whole device pixels.
bool axis_aligned(const cairo_matrix_t& m) {
  return m.xy == 0.0 && m.yx == 0.0 && m.xx > 0.0 && m.yy > 0.0;
}

double round_half_away(double v) {
  return v < 0 ? -std::floor(-v + 0.5) : std::floor(v + 0.5);
}

// The scale a string is rendered at for the cache. A deliberate scale (1,
// 1.5, 0.75) is usually a whole number of 1/64ths and is rendered exactly; any
// other, as met in a zoom animation, is rounded up to a quarter power of two
// and painted resampled, so a tween reuses a handful of surfaces instead of
// rendering a new one every frame.
double cache_scale(double s) {
  const double q = std::round(s * kExactSteps) / kExactSteps;
  if (q > 0.0 && std::abs(s - q) < 1e-9) return q;
  return std::exp2(std::ceil(std::log2(s) * 4.0 - 1e-9) / 4.0);
}

}  // namespace

// A translucent label fades as one piece: the outline must not show through
// its own fill. So it is drawn opaque and painted with the alpha, which this
// takes out of the colours and returns.
double TextEngine::take_alpha(Color& col, double outline, Color& outline_col) {
  if (outline > 0.0 && col.a != outline_col.a) return 1.0;
  const double alpha = col.a;
  col.a = 1.0;
  outline_col.a = 1.0;
  return alpha;
}

// Where the layout's top-left goes, snapped to whole device pixels when the
// transform allows, so cached and live text land on the same pixels.
Vec2 TextEngine::layout_origin(const cairo_matrix_t& m, Vec2 pos, double box_width,
                               const Metrics& mt) {
  Vec2 o{pos.x + (box_width > 0.0 ? (box_width - mt.width) * 0.5 : 0.0), pos.y - mt.baseline};
  if (axis_aligned(m)) {
    o.x = (round_half_away(m.xx * o.x + m.x0) - m.x0) / m.xx;
    o.y = (round_half_away(m.yy * o.y + m.y0) - m.y0) / m.yy;
  }
  return o;
}

bool TextEngine::ready_picture(const cairo_matrix_t& m, const Font& font, Vec2 pos,
                               std::string_view s, double box_width, int size, Color col,
                               double outline, Color outline_col, cairo_surface_t*& picture, int& x,
                               int& y, double& alpha, std::shared_ptr<DrawingWork>* making) {
  picture = nullptr;
  if (s.empty() || size <= 0) return true;
  alpha = take_alpha(col, outline, outline_col);
  if (alpha <= 0.0) return true;
  const double sx = std::hypot(m.xx, m.yx);
  const double sy = std::hypot(m.xy, m.yy);
  if (sx < kMinScale || sy < kMinScale) return true;
  const double qx = cache_scale(sx);
  const double qy = cache_scale(sy);
  const bool exact = axis_aligned(m) && std::abs(m.xx - qx) < 1e-9 && std::abs(m.yy - qy) < 1e-9;
  if (!exact || !cache_enabled_) return false;
  bool gone = false;
  Entry* entry = entry_for(font, s, size, box_width > 0.0, col, outline, outline_col, qx, qy, gone);
  if (gone) return true;
  if (!entry) return false;
  if (!entry->surface) return true;
  const Vec2 o = layout_origin(m, pos, box_width, entry->metrics);
  const double dx = m.xx * o.x + m.x0, dy = m.yy * o.y + m.y0;
  if (std::abs(dx) > 1e8 || std::abs(dy) > 1e8) return false;
  x = int(round_half_away(dx)) + entry->left;
  y = int(round_half_away(dy)) + entry->top;
  picture = cairo_surface_reference(entry->surface);
  if (making) {
    *making = entry->making;
  } else {
    settle(*entry);
  }
  return true;
}

TextEngine::TextEngine() {
  open();
}

TextEngine::TextEngine(OpenLater) {}

void TextEngine::open() {
  if (open_.load(std::memory_order_acquire)) return;
  context_ = pango_font_map_create_context(pango_cairo_font_map_get_default());
  cairo_font_options_t* fo = cairo_font_options_create();
  cairo_font_options_set_hint_style(fo, CAIRO_HINT_STYLE_NONE);
  cairo_font_options_set_hint_metrics(fo, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_antialias(fo, CAIRO_ANTIALIAS_GRAY);
  pango_cairo_context_set_font_options(context_, fo);
  cairo_font_options_destroy(fo);
  pango_context_set_round_glyph_positions(context_, FALSE);
  layout_ = pango_layout_new(context_);
  open_.store(true, std::memory_order_release);
  open_.notify_all();
}

void TextEngine::wait_until_open() const {
  open_.wait(false, std::memory_order_acquire);
}

TextEngine::~TextEngine() {
  wait_until_open();
  clear_caches();
  for (auto& [name, desc] : descriptions_) pango_font_description_free(desc);
  g_object_unref(layout_);
  g_object_unref(context_);
}

std::shared_ptr<TextEngine> TextEngine::shared() {
  static std::shared_ptr<TextEngine> engine = std::make_shared<TextEngine>();
  return engine;
}

bool TextEngine::layout_for(const Font& font, std::string_view s, int size) {
  if (s.empty() || size <= 0) return false;
  wait_until_open();
  std::string name;
  append_font(name, font, size);
  PangoFontDescription*& desc = descriptions_[name];
  if (!desc) {
    if (descriptions_.size() > kMaxDescriptions) {
      // Only ever reached with an unbounded set of sizes; start over.
      for (auto& [n, d] : descriptions_) {
        if (d) pango_font_description_free(d);
      }
      descriptions_.clear();
      layout_desc_ = nullptr;
      return layout_for(font, s, size);
    }
    desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.family.c_str());
    pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(desc, double(size) * PANGO_SCALE);
  }
  if (desc != layout_desc_) {
    pango_layout_set_font_description(layout_, desc);
    layout_desc_ = desc;
  }
  if (g_utf8_validate(s.data(), gssize(s.size()), nullptr)) {
    pango_layout_set_text(layout_, s.data(), int(s.size()));
  } else {
    gchar* valid = g_utf8_make_valid(s.data(), gssize(s.size()));
    pango_layout_set_text(layout_, valid, -1);
    g_free(valid);
  }
  return true;
}

TextEngine::Metrics TextEngine::metrics() const {
  PangoRectangle logical;
  pango_layout_get_extents(layout_, nullptr, &logical);
  Metrics m;
  m.width = double(logical.width) / PANGO_SCALE;
  m.baseline = double(pango_layout_get_baseline(layout_)) / PANGO_SCALE;
  return m;
}

double TextEngine::width(const Font& font, std::string_view s, int size) {
  if (s.empty() || size <= 0) return 0.0;
  key_.clear();
  append_font(key_, font, size);
  key_.append(s);
  auto it = widths_.find(key_);
  if (it != widths_.end()) return it->second;
  if (widths_.size() >= kMaxWidthEntries) widths_.clear();
  std::string key = key_;
  if (!layout_for(font, s, size)) return 0.0;
  double w = metrics().width;
  widths_.emplace(std::move(key), w);
  return w;
}

void TextEngine::stroke_and_fill(cairo_t* cr, Color col, double outline, Color outline_col) {
  cairo_set_line_width(cr, outline);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_source_rgba(cr, outline_col.r, outline_col.g, outline_col.b, outline_col.a);
  cairo_stroke_preserve(cr);
  cairo_set_source_rgba(cr, col.r, col.g, col.b, col.a);
  cairo_fill(cr);
}

void TextEngine::render_live(cairo_t* cr, double x, double y, Color col, double outline,
                             Color outline_col) {
  cairo_new_path(cr);
  cairo_move_to(cr, x, y);
  if (outline > 0.0) {
    pango_cairo_layout_path(cr, layout_);
    stroke_and_fill(cr, col, outline, outline_col);
  } else {
    cairo_set_source_rgba(cr, col.r, col.g, col.b, col.a);
    pango_cairo_show_layout(cr, layout_);
    cairo_new_path(cr);
  }
}

TextEngine::Entry* TextEngine::entry_for(const Font& font, std::string_view s, int size,
                                         bool centred, Color col, double outline, Color outline_col,
                                         double qx, double qy, bool& gone) {
  const bool outlined = outline > 0.0;
  gone = false;
  key_.clear();
  append_font(key_, font, size);
  key_.push_back(centred ? 'c' : 'l');
  append_color(key_, col);
  append_int(key_, outlined ? std::lround(outline * 16.0) : 0);
  if (outlined) append_color(key_, outline_col);
  append_int(key_, std::lround(qx * 65536.0));
  append_int(key_, std::lround(qy * 65536.0));
  key_.append(s);
  auto it = index_.find(key_);
  if (it != index_.end()) {
    ++hits_;
    lru_.splice(lru_.begin(), lru_, it->second);
    return &lru_.front();
  }
  ++misses_;
  if (!layout_for(font, s, size)) {
    gone = true;
    return nullptr;
  }
  Entry e;
  e.metrics = metrics();
  PangoRectangle ink;
  pango_layout_get_extents(layout_, &ink, nullptr);
  const double pad = (outlined ? outline * 0.5 : 0.0) + 2.0;
  const double ix = double(ink.x) / PANGO_SCALE, iy = double(ink.y) / PANGO_SCALE;
  const double iw = double(ink.width) / PANGO_SCALE, ih = double(ink.height) / PANGO_SCALE;
  const int left = int(std::floor((ix - pad) * qx));
  const int top = int(std::floor((iy - pad) * qy));
  const int w = int(std::ceil((ix + iw + pad) * qx)) - left;
  const int h = int(std::ceil((iy + ih + pad) * qy)) - top;
  const size_t bytes = size_t(std::max(w, 0)) * size_t(std::max(h, 0)) * 4u;
  const bool fits = w < kMaxCachedSide && h < kMaxCachedSide && bytes <= max_bytes_ / 4;
  // Too large to keep: the layout is ready for drawing live.
  if (!fits) return nullptr;
  e.left = left;
  e.top = top;
  if (iw > 0 && ih > 0) {
    e.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (outlined && DrawingThreads::shared().threads() > 0) {
      e.making = stroke_elsewhere(e.surface, left, top, qx, qy, col, outline, outline_col);
    } else {
      cairo_t* c2 = cairo_create(e.surface);
      cairo_translate(c2, -left, -top);
      cairo_scale(c2, qx, qy);
      render_live(c2, 0.0, 0.0, col, outline, outline_col);
      cairo_destroy(c2);
      cairo_surface_flush(e.surface);
    }
    e.bytes = bytes;
  }
  e.key = key_;
  bytes_ += e.bytes;
  lru_.push_front(std::move(e));
  index_.emplace(lru_.front().key, lru_.begin());
  evict_to_limits();
  return &lru_.front();
}

// Stroking an outlined label's letters is most of what making its picture
// costs. The layout's outline is taken here, where the fonts are, in device
// space (so handing it on changes no bit of it), and the stroke and fill are
// left to a drawing thread, under the same transform as drawing live.
std::shared_ptr<DrawingWork> TextEngine::stroke_elsewhere(cairo_surface_t* surface, int left,
                                                          int top, double qx, double qy, Color col,
                                                          double outline, Color outline_col) {
  cairo_t* c2 = cairo_create(surface);
  cairo_translate(c2, -left, -top);
  cairo_scale(c2, qx, qy);
  cairo_new_path(c2);
  cairo_move_to(c2, 0.0, 0.0);
  pango_cairo_layout_path(c2, layout_);
  cairo_identity_matrix(c2);
  cairo_path_t* path = cairo_copy_path(c2);
  cairo_destroy(c2);
  cairo_surface_reference(surface);
  return DrawingThreads::shared().run([=] {
    cairo_t* cr = cairo_create(surface);
    cairo_append_path(cr, path);
    cairo_translate(cr, -left, -top);
    cairo_scale(cr, qx, qy);
    stroke_and_fill(cr, col, outline, outline_col);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    cairo_path_destroy(path);
    cairo_surface_destroy(surface);
  });
}

void TextEngine::settle(Entry& e) {
  if (!e.making) return;
  DrawingThreads::shared().finish(e.making);
  e.making.reset();
}

void TextEngine::draw(cairo_t* cr, const Font& font, Vec2 pos, std::string_view s, double box_width,
                      int size, Color col, double outline, Color outline_col) {
  if (s.empty() || size <= 0) return;
  const bool centred = box_width > 0.0;
  const double alpha = take_alpha(col, outline, outline_col);
  if (alpha <= 0.0) return;

  cairo_matrix_t m;
  cairo_get_matrix(cr, &m);
  const double sx = std::hypot(m.xx, m.yx);
  const double sy = std::hypot(m.xy, m.yy);
  if (sx < kMinScale || sy < kMinScale) return;  // under a pixel: nothing to see
  const double qx = cache_scale(sx);
  const double qy = cache_scale(sy);
  // One cache pixel per device pixel: painted without resampling.
  const bool exact = axis_aligned(m) && std::abs(m.xx - qx) < 1e-9 && std::abs(m.yy - qy) < 1e-9;

  // Where the layout's top-left goes, snapped to whole device pixels when the
  // transform allows, so cached and live text land on the same pixels.
  auto origin = [&](const Metrics& mt) { return layout_origin(m, pos, box_width, mt); };

  Entry* entry = nullptr;
  if (cache_enabled_) {
    bool gone = false;
    entry = entry_for(font, s, size, centred, col, outline, outline_col, qx, qy, gone);
    if (gone) return;
  }

  cairo_save(cr);
  if (entry) {
    if (entry->surface) {
      settle(*entry);
      Vec2 o = origin(entry->metrics);
      if (exact) {
        const double dx = m.xx * o.x + m.x0, dy = m.yy * o.y + m.y0;
        cairo_identity_matrix(cr);
        cairo_set_source_surface(cr, entry->surface, round_half_away(dx) + entry->left,
                                 round_half_away(dy) + entry->top);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
      } else {
        cairo_translate(cr, o.x, o.y);
        cairo_scale(cr, 1.0 / qx, 1.0 / qy);
        cairo_set_source_surface(cr, entry->surface, entry->left, entry->top);
        cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
      }
      if (alpha < 1.0) {
        cairo_paint_with_alpha(cr, alpha);
      } else {
        cairo_paint(cr);
      }
    }
  } else {
    if (!cache_enabled_ && !layout_for(font, s, size)) {
      cairo_restore(cr);
      return;
    }
    Vec2 o = origin(metrics());
    if (alpha < 1.0) {
      cairo_push_group(cr);
      render_live(cr, o.x, o.y, col, outline, outline_col);
      cairo_pop_group_to_source(cr);
      cairo_paint_with_alpha(cr, alpha);
    } else {
      render_live(cr, o.x, o.y, col, outline, outline_col);
    }
  }
  cairo_restore(cr);
}

void TextEngine::evict_to_limits() {
  while (lru_.size() > 1 && (lru_.size() > max_entries_ || bytes_ > max_bytes_)) {
    Entry& last = lru_.back();
    if (last.surface) cairo_surface_destroy(last.surface);
    bytes_ -= last.bytes;
    index_.erase(last.key);
    lru_.pop_back();
  }
}

void TextEngine::set_cache_limits(size_t max_entries, size_t max_bytes) {
  max_entries_ = std::max<size_t>(1, max_entries);
  max_bytes_ = max_bytes;
  evict_to_limits();
}

void TextEngine::clear_caches() {
  for (Entry& e : lru_) {
    if (e.surface) cairo_surface_destroy(e.surface);
  }
  lru_.clear();
  index_.clear();
  widths_.clear();
  bytes_ = 0;
}

TextEngine::Stats TextEngine::stats() const {
  return Stats{hits_, misses_, lru_.size(), bytes_};
}

}  // namespace platform
