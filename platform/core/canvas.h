// The drawing target every picture of the game is drawn into, and the
// off-screen surfaces and pixel images the scene is composed from.
// Implementations: the Cairo/Pango canvas of platform/cairo, and a recording
// canvas for tests (tests/support).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/geom.h"

namespace platform {

// A font is named by its family; the platform resolves it through fontconfig.
struct Font {
  std::string family = "Sans";
  bool bold = false;
  bool operator==(const Font&) const = default;
};

enum class Filter { Nearest, Bilinear };

// What a presenter keeps beside an image between frames (a scaled copy of
// it, say). The game never looks inside.
class ImageCache {
 public:
  virtual ~ImageCache() = default;
};

// A 32-bit premultiplied ARGB image (Cairo's native pixel format, 0xAARRGGBB
// in native byte order) that game code writes pixel by pixel.
struct PixelImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;  // row-major, width * height
  uint64_t generation = 0;       // bump after changing pixels ("upload")
  // The pixels that the latest generation changed (indices into pixels), for
  // a presenter that keeps a copy of its own. Unless changed_all is false and
  // the presenter saw the generation before, it reads the whole image.
  std::vector<uint32_t> changed;
  bool changed_all = true;
  mutable std::shared_ptr<ImageCache> presenter_cache;

  PixelImage() = default;
  PixelImage(int w, int h) : width(w), height(h), pixels(size_t(w) * size_t(h), 0u) {}
};

class Surface;

class Canvas {
 public:
  virtual ~Canvas() = default;

  virtual void polygon(std::span<const Vec2> points, Color fill) = 0;
  virtual void polyline(std::span<const Vec2> points, Color col, double width) = 0;
  virtual void segment(Vec2 a, Vec2 b, Color col, double width) = 0;
  virtual void circle(Vec2 centre, double radius, Color col) = 0;
  // Arc approximated by `points` vertices from angle a0 to a1 (radians, +x toward +y).
  virtual void arc(Vec2 centre, double radius, double a0, double a1, int points, Color col,
                   double width) = 0;
  // Plain text with its baseline at pos.y. With box_width > 0 the text is
  // centred in [pos.x, pos.x + box_width], otherwise it starts at pos.x.
  virtual void text(const Font& font, Vec2 pos, std::string_view s, double box_width, int size,
                    Color col) = 0;
  // Text with an ink outline of `outline` px drawn under the fill.
  virtual void outlined_text(const Font& font, Vec2 pos, std::string_view s, double box_width,
                             int size, Color col, double outline, Color outline_col) = 0;
  virtual double text_width(const Font& font, std::string_view s, int size) = 0;
  // Replaces the current transform: scale first, then rotation, then offset,
  // and under them the base.
  void set_transform(Vec2 offset, double rotation, Vec2 scale) {
    apply_transform((base_origin_ + offset) * base_scale_, rotation, scale * base_scale_);
  }
  void reset_transform() { set_transform({0, 0}, 0.0, {1, 1}); }
  // The base under every transform set from now on: a point p of what is
  // drawn lands at (origin + p) * scale, and a reset comes back to just
  // that. A picture placed as a whole (the scene on the screen) so draws
  // figures that set and reset transforms of their own in its place.
  void set_base_origin(Vec2 origin, double scale) {
    base_origin_ = origin;
    base_scale_ = scale;
  }
  Vec2 base_origin() const { return base_origin_; }
  double base_scale() const { return base_scale_; }
  // Where a point lands under the base alone.
  Vec2 to_device(Vec2 p) const { return (base_origin_ + p) * base_scale_; }

  // Composition: paint a surface or pixel image with its top-left at pos.
  virtual void draw_surface(const Surface& s, Vec2 pos, Vec2 scale, Filter f, double alpha) = 0;
  virtual void draw_image(const PixelImage& img, Vec2 pos, Vec2 scale, Filter f, double alpha) = 0;
  // Paints an opaque surface 1:1 with its top-left at pos, replacing what
  // lies under it instead of blending; for the first layer of a frame, which
  // then needs no clearing. Blending an opaque surface gives the same picture.
  virtual void copy_surface(const Surface& s, Vec2 pos) {
    draw_surface(s, pos, {1, 1}, Filter::Nearest, 1.0);
  }
  // The frame's first two layers at once: the opaque surface `under` copied
  // as copy_surface copies it, then img drawn over it, nearest-sampled at
  // scale. A presenter may keep the two composed between frames, following
  // the image's changed pixels, instead of blending all of the image into
  // every frame.
  virtual void copy_surface_under_image(const Surface& under, Vec2 under_pos, const PixelImage& img,
                                        Vec2 img_pos, Vec2 img_scale) {
    copy_surface(under, under_pos);
    draw_image(img, img_pos, img_scale, Filter::Nearest, 1.0);
  }
  // Paint `src` with its centre at `centre`, turned by `rotation` and scaled.
  virtual void draw_sprite(const Surface& src, Vec2 centre, double rotation, double scale,
                           double alpha) = 0;
  virtual void clear(Color c) = 0;

 protected:
  // The whole transform, base included, from the target's own pixels.
  virtual void apply_transform(Vec2 offset, double rotation, Vec2 scale) = 0;

 private:
  Vec2 base_origin_{0, 0};
  double base_scale_ = 1.0;
};

// An off-screen drawing surface with its own canvas.
class Surface {
 public:
  virtual ~Surface() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  virtual Canvas& canvas() = 0;
  virtual void clear() = 0;  // fully transparent
  virtual bool write_png(const std::string& path) = 0;
  // Draws a picture into the surface: paint() runs now, on this thread, but
  // the pixels may be made on other threads; they are there by the time the
  // surface is next used in any way. paint() must draw the same picture if
  // it is run again. Without such threads it draws straight in.
  virtual void draw_ahead(const std::function<void(Canvas&)>& paint) { paint(canvas()); }
};

// Makes surfaces; the game receives one through its Platform.
class Graphics {
 public:
  virtual ~Graphics() = default;
  virtual std::unique_ptr<Surface> make_surface(int width, int height) = 0;
};

}  // namespace platform
