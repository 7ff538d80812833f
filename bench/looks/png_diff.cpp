// Compares two PNG pictures of the same size pixel by pixel: how many
// pixels differ at all, how many by more than a visible amount, the largest
// channel difference and the box they lie in; optionally writes a picture of
// the differences (changed pixels in red over a faded copy of the first).
//
//   png_diff A.png B.png [DIFF.png]     exit status 0 same size, 2 otherwise
#include <cairo.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr int VISIBLE = 40;  // channel steps a viewer can tell apart on an edge

int channel(uint32_t px, int shift) {
  return int((px >> shift) & 0xffu);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: png_diff A.png B.png [DIFF.png]\n");
    return 2;
  }
  cairo_surface_t* a = cairo_image_surface_create_from_png(argv[1]);
  cairo_surface_t* b = cairo_image_surface_create_from_png(argv[2]);
  if (cairo_surface_status(a) || cairo_surface_status(b)) {
    std::fprintf(stderr, "png_diff: cannot read the pictures\n");
    return 2;
  }
  const int w = cairo_image_surface_get_width(a), h = cairo_image_surface_get_height(a);
  if (w != cairo_image_surface_get_width(b) || h != cairo_image_surface_get_height(b)) {
    std::printf("sizes differ\n");
    return 2;
  }
  // PNGs read as ARGB32 or RGB24; both are 32-bit pixels.
  const int sa = cairo_image_surface_get_stride(a) / 4, sb = cairo_image_surface_get_stride(b) / 4;
  const auto* pa = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(a));
  const auto* pb = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(b));
  cairo_surface_t* out = argc > 3 ? cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h) : nullptr;
  uint32_t* po = out ? reinterpret_cast<uint32_t*>(cairo_image_surface_get_data(out)) : nullptr;
  const int so = out ? cairo_image_surface_get_stride(out) / 4 : 0;
  long any = 0, visible = 0;
  int most = 0, x0 = w, y0 = h, x1 = -1, y1 = -1;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t u = pa[y * sa + x], v = pb[y * sb + x];
      int d = 0;
      for (int sh : {0, 8, 16, 24}) d = std::max(d, std::abs(channel(u, sh) - channel(v, sh)));
      if (d > 0) ++any;
      if (d > VISIBLE) {
        ++visible;
        x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
      }
      most = std::max(most, d);
      if (po) {
        const int grey = (channel(u, 16) + channel(u, 8) + channel(u, 0)) / 6 + 128;
        po[y * so + x] = d > VISIBLE ? 0xffff0000u
                         : d > 0     ? 0xffffa0a0u
                                     : uint32_t(0xff000000u | grey << 16 | grey << 8 | grey);
      }
    }
  }
  std::printf("%ld of %d pixels differ, %ld by more than %d; largest difference %d", any, w * h,
              visible, VISIBLE, most);
  if (visible > 0) std::printf("; visible ones in x %d-%d, y %d-%d", x0, x1, y0, y1);
  std::printf("\n");
  if (out) {
    cairo_surface_mark_dirty(out);
    cairo_surface_write_to_png(out, argv[3]);
    cairo_surface_destroy(out);
  }
  cairo_surface_destroy(a);
  cairo_surface_destroy(b);
  return 0;
}
