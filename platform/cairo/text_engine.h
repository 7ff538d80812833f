// Pango text for the Cairo canvases: measuring, drawing plain and outlined
// strings, and the caches that keep both cheap. Laying out and stroking an
// outlined label costs a millisecond or two, painting it from a ready surface
// a few microseconds, so rendered strings are kept as small surfaces in a
// bounded least-recently-used cache and widths in a table.
#pragma once

#include <cairo.h>
#include <pango/pango.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/core/canvas.h"
#include "platform/core/geom.h"

namespace platform {

struct DrawingWork;

class TextEngine {
 public:
  struct Stats {
    uint64_t hits = 0;
    uint64_t misses = 0;
    size_t entries = 0;
    size_t bytes = 0;
  };

  TextEngine();
  // An engine whose fonts are still being made known to fontconfig on
  // another thread, which calls open() once they are: the engine can be
  // handed out at once, and the first string laid out waits for open().
  struct OpenLater {};
  explicit TextEngine(OpenLater);
  void open();
  ~TextEngine();
  TextEngine(const TextEngine&) = delete;
  TextEngine& operator=(const TextEngine&) = delete;

  // The engine every canvas uses unless it is given its own. Made on first
  // use, so that fonts registered at start-up are seen.
  static std::shared_ptr<TextEngine> shared();

  // Advance width of s at size px, in the caller's units (before any transform).
  double width(const Font& font, std::string_view s, int size);
  // Draws s with its baseline at pos.y into cr under cr's current matrix;
  // box_width > 0 centres it in [pos.x, pos.x + box_width]. An outline > 0
  // is stroked at that width in outline_col under the fill.
  void draw(cairo_t* cr, const Font& font, Vec2 pos, std::string_view s, double box_width, int size,
            Color col, double outline, Color outline_col);

  // What draw() would paint for s under the device matrix m where it paints
  // a ready picture 1:1: the picture (referenced for the caller, who
  // destroys it) with its top-left at device pixel (x, y), made now if it
  // was not kept yet, and painted with `alpha` (a fading label is the
  // picture of the opaque one, faded). True with no picture where draw()
  // paints nothing; false where it would draw live or resample instead. With
  // `making`, the picture may still be being made on a drawing thread:
  // *making is then what to wait for (DrawingThreads::finish) before
  // reading it; without, it is ready on return.
  bool ready_picture(const cairo_matrix_t& m, const Font& font, Vec2 pos, std::string_view s,
                     double box_width, int size, Color col, double outline, Color outline_col,
                     cairo_surface_t*& picture, int& x, int& y, double& alpha,
                     std::shared_ptr<DrawingWork>* making = nullptr);

  // Off draws every string live (for comparisons and measurements).
  void set_cache_enabled(bool on) { cache_enabled_ = on; }
  bool cache_enabled() const { return cache_enabled_; }
  void set_cache_limits(size_t max_entries, size_t max_bytes);
  void clear_caches();
  Stats stats() const;

 private:
  struct Metrics {
    double width = 0.0;     // logical advance
    double baseline = 0.0;  // from the layout's top to the first baseline
  };
  struct Entry {
    std::string key;
    cairo_surface_t* surface = nullptr;
    int left = 0;  // device pixels from the layout's top-left to the surface's
    int top = 0;
    Metrics metrics;
    size_t bytes = 0;
    std::shared_ptr<DrawingWork> making;  // the picture, while a drawing thread makes it
  };

  static double take_alpha(Color& col, double outline, Color& outline_col);
  static Vec2 layout_origin(const cairo_matrix_t& m, Vec2 pos, double box_width, const Metrics& mt);
  // The kept picture of s (made if missing), or null where it is too large
  // to keep; gone when s has nothing to lay out.
  Entry* entry_for(const Font& font, std::string_view s, int size, bool centred, Color col,
                   double outline, Color outline_col, double qx, double qy, bool& gone);
  std::shared_ptr<DrawingWork> stroke_elsewhere(cairo_surface_t* surface, int left, int top,
                                                double qx, double qy, Color col, double outline,
                                                Color outline_col);
  static void stroke_and_fill(cairo_t* cr, Color col, double outline, Color outline_col);
  // Waits until the entry's picture is made.
  static void settle(Entry& e);
  void wait_until_open() const;
  // Prepares the shared layout for s; returns false for an empty string.
  bool layout_for(const Font& font, std::string_view s, int size);
  Metrics metrics() const;
  void render_live(cairo_t* cr, double x, double y, Color col, double outline, Color outline_col);
  void evict_to_limits();

  std::atomic<bool> open_{false};
  PangoContext* context_ = nullptr;
  PangoLayout* layout_ = nullptr;
  const PangoFontDescription* layout_desc_ = nullptr;
  std::map<std::string, PangoFontDescription*> descriptions_;
  std::unordered_map<std::string, double> widths_;
  std::list<Entry> lru_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
  std::string key_;  // scratch, reused to avoid an allocation per call
  bool cache_enabled_ = true;
  size_t max_entries_ = 400;
  size_t max_bytes_ = 48u << 20;
  size_t bytes_ = 0;
  uint64_t hits_ = 0;
  uint64_t misses_ = 0;
};

}  // namespace platform
