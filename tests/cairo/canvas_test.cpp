// Pixel tests of the Cairo canvas: shapes, transform order, image scaling,
// sprites, clearing and PNG output.
#include <cairo.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "platform/cairo/blend.h"
#include "platform/cairo/cairo_canvas.h"

namespace {

using platform::CairoSurface;
using platform::Color;
using platform::Filter;
using platform::PixelImage;
using platform::Vec2;

constexpr Color kRed{1, 0, 0, 1};
constexpr Color kWhite{1, 1, 1, 1};

uint32_t pixel(CairoSurface& s, int x, int y) {
  s.flush();
  const unsigned char* row = s.data() + size_t(y) * size_t(s.stride());
  return reinterpret_cast<const uint32_t*>(row)[x];
}

uint32_t alpha_of(uint32_t p) {
  return p >> 24;
}

std::vector<Vec2> rect(double x0, double y0, double x1, double y1) {
  return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

TEST(CairoCanvas, FilledShapesColourTheirPixelsOnly) {
  CairoSurface s(64, 64);
  auto sq = rect(10, 10, 30, 30);
  s.canvas().polygon(sq, kRed);
  s.canvas().circle({48, 48}, 8, Color{0, 0, 1, 1});
  EXPECT_EQ(pixel(s, 20, 20), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 10, 10), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 29, 29), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 31, 20), 0u);
  EXPECT_EQ(pixel(s, 5, 5), 0u);
  EXPECT_EQ(pixel(s, 48, 48), 0xFF0000FFu);
  EXPECT_EQ(pixel(s, 54, 48), 0xFF0000FFu);
  EXPECT_EQ(pixel(s, 48, 38), 0u);
  EXPECT_EQ(pixel(s, 41, 41), 0u);  // outside the disc, inside its square

  // Nothing at all for degenerate input or a transparent colour.
  CairoSurface t(16, 16);
  auto line = rect(0, 0, 16, 16);
  t.canvas().polygon(std::span(line).first(2), kRed);
  t.canvas().polygon(line, Color{1, 0, 0, 0});
  t.canvas().circle({8, 8}, 0, kRed);
  t.canvas().polyline(line, kRed, 0);
  t.canvas().arc({8, 8}, 4, 0, 3, 1, kRed, 2);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) ASSERT_EQ(pixel(t, x, y), 0u) << x << "," << y;
  }
}

TEST(CairoCanvas, LinesAndArcsStrokeAtTheirWidth) {
  CairoSurface s(64, 64);
  s.canvas().segment({10, 10}, {50, 10}, kRed, 6);
  EXPECT_EQ(pixel(s, 30, 8), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 30, 12), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 30, 14), 0u);
  EXPECT_EQ(pixel(s, 8, 10), 0xFFFF0000u);  // round cap reaches past the end
  // A half circle from +x toward +y passes through the bottom of the circle.
  s.canvas().arc({32, 36}, 20, 0, std::numbers::pi, 24, kWhite, 4);
  EXPECT_EQ(pixel(s, 32, 56), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(s, 32, 16), 0u);
  EXPECT_EQ(pixel(s, 32, 36), 0u);
}

TEST(CairoCanvas, TransformScalesThenRotatesThenOffsets) {
  CairoSurface s(100, 100);
  // A 10 x 2 bar at the origin: scaled to 20 x 2, turned a quarter clockwise
  // to x in [-2, 0], y in [0, 20], then moved by (50, 10).
  s.canvas().set_transform({50, 10}, std::numbers::pi / 2, {2, 1});
  auto bar = rect(0, 0, 10, 2);
  s.canvas().polygon(bar, kRed);
  EXPECT_EQ(pixel(s, 49, 12), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 49, 28), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 49, 32), 0u);
  EXPECT_EQ(pixel(s, 47, 15), 0u);  // where rotating before scaling would put it
  EXPECT_EQ(pixel(s, 55, 11), 0u);

  // Widths and radii scale with the transform; a new transform replaces it.
  CairoSurface t(64, 64);
  t.canvas().set_transform({0, 0}, 0, {4, 4});
  t.canvas().segment({2, 5}, {14, 5}, kRed, 1);  // y in [18, 22]
  t.canvas().circle({8, 12}, 2, kWhite);         // centre (32, 48), radius 8
  EXPECT_EQ(pixel(t, 30, 19), 0xFFFF0000u);
  EXPECT_EQ(pixel(t, 30, 21), 0xFFFF0000u);
  EXPECT_EQ(pixel(t, 30, 23), 0u);
  EXPECT_EQ(pixel(t, 32, 41), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(t, 32, 38), 0u);
  t.canvas().reset_transform();
  auto dot = rect(1, 1, 3, 3);
  t.canvas().polygon(dot, kRed);
  EXPECT_EQ(pixel(t, 2, 2), 0xFFFF0000u);
  EXPECT_EQ(pixel(t, 6, 6), 0u);
}

TEST(CairoCanvas, NearestScalingOfPixelImageGivesSharpBlocks) {
  PixelImage img(2, 2);
  // Premultiplied: half-transparent red is stored as 0x80800000.
  img.pixels = {0x80800000u, 0xFF00FF00u, 0xFF0000FFu, 0x00000000u};
  CairoSurface s(8, 8);
  s.canvas().draw_image(img, {0, 0}, {4, 4}, Filter::Nearest, 1.0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      ASSERT_EQ(pixel(s, x, y), img.pixels[size_t(y / 4) * 2 + size_t(x / 4)]) << x << "," << y;
    }
  }
  // The same image filtered bilinearly blends across the block edge.
  CairoSurface b(8, 8);
  b.canvas().draw_image(img, {0, 0}, {4, 4}, Filter::Bilinear, 1.0);
  EXPECT_NE(pixel(b, 3, 0), img.pixels[0]);
  EXPECT_NE(pixel(b, 3, 0), img.pixels[1]);

  // An image whose pixel count does not match its size is not read.
  PixelImage bad(4, 4);
  bad.pixels.resize(3, 0xFFFFFFFFu);
  CairoSurface c(8, 8);
  c.canvas().draw_image(bad, {0, 0}, {1, 1}, Filter::Nearest, 1.0);
  EXPECT_EQ(pixel(c, 0, 0), 0u);
}

// An image blown up by a whole factor is kept as a scaled copy that follows
// the pixels listed as changed; what is painted must always be the image.
TEST(CairoCanvas, ScaledImageFollowsItsChangedPixels) {
  PixelImage img(6, 5);
  for (size_t i = 0; i < img.pixels.size(); ++i) img.pixels[i] = i % 3 ? 0xFF112233u : 0u;
  img.generation = 1;
  auto expect_blocks = [&](const char* when) {
    CairoSurface s(6 * 4 + 3, 5 * 4 + 2);
    s.canvas().clear(kWhite);
    // A fraction of a pixel off: nearest sampling lands on whole pixels.
    s.canvas().draw_image(img, {3.2, 2.4}, {4, 4}, Filter::Nearest, 1.0);
    for (int y = 0; y < 20; ++y) {
      for (int x = 0; x < 24; ++x) {
        const uint32_t src = img.pixels[size_t(y / 4) * 6 + size_t(x / 4)];
        const uint32_t want = src >> 24 == 0xFF ? src : 0xFFFFFFFFu;  // opaque or none here
        ASSERT_EQ(pixel(s, x + 3, y + 2), want) << when << " " << x << "," << y;
      }
    }
    EXPECT_EQ(pixel(s, 2, 1), 0xFFFFFFFFu) << when;
  };
  expect_blocks("first");
  img.pixels[7] = 0xFF00FF00u;
  img.pixels[0] = 0xFFFF0000u;
  img.changed = {7, 0};
  img.changed_all = false;
  img.generation = 2;
  expect_blocks("after two changed pixels");
  // A generation the copy never saw: its list cannot be trusted.
  img.pixels[29] = 0xFF0000FFu;
  img.pixels[12] = 0xFF0000FFu;
  img.changed = {29};
  img.generation = 4;
  expect_blocks("after a missed generation");
  // Told that everything changed, it reads everything.
  std::fill(img.pixels.begin(), img.pixels.end(), 0xFF445566u);
  img.changed.clear();
  img.changed_all = true;
  img.generation = 5;
  expect_blocks("after a full change");
}

// The background and the snow over it, kept composed between frames, give
// the bytes that copying the one and drawing the other give, through
// changed pixels, a missed generation, a redrawn background and a move.
TEST(CairoCanvas, ComposedFirstLayersMatchCopyThenImage) {
  CairoSurface under(40, 30);
  under.canvas().clear(Color{0.2, 0.3, 0.5, 1.0});
  under.canvas().circle({20, 15}, 9.5, kWhite);
  PixelImage mine(8, 6);
  for (size_t i = 0; i < mine.pixels.size(); ++i) {
    const uint32_t looks[4] = {0u, 0xFF112233u, 0x80402010u, 0x20101010u};  // premultiplied
    mine.pixels[i] = looks[(i * 7) % 4];
  }
  mine.generation = 1;
  PixelImage theirs = mine;  // a copy of its own, so each keeps its own cache
  Vec2 at{3, 2};
  auto expect_same = [&](const char* when) {
    for (bool opaque_target : {true, false}) {
      auto frame = [&](PixelImage& img, bool composed) {
        cairo_surface_t* t = cairo_image_surface_create(
            opaque_target ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, 36, 28);
        {
          platform::CairoCanvas c(t);
          if (composed) {
            c.copy_surface_under_image(under, {-2, -1}, img, at, {3, 3});
          } else {
            c.copy_surface(under, {-2, -1});
            c.draw_image(img, at, {3, 3}, Filter::Nearest, 1.0);
          }
        }
        cairo_surface_flush(t);
        const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(t));
        std::vector<uint32_t> out(px, px + 36 * 28);
        cairo_surface_destroy(t);
        return out;
      };
      // The frame after a change paints the two as before; the next one
      // composes them.
      const std::vector<uint32_t> b = frame(theirs, false);
      for (int pass = 0; pass < 2; ++pass) {
        const std::vector<uint32_t> a = frame(mine, true);
        const uint32_t mask = opaque_target ? 0x00ffffffu : 0xffffffffu;
        for (size_t i = 0; i < a.size(); ++i) {
          ASSERT_EQ(a[i] & mask, b[i] & mask) << when << " pass " << pass << " pixel " << i;
        }
      }
    }
  };
  auto change = [&](std::vector<uint32_t> cells, uint32_t to, uint64_t generation) {
    for (PixelImage* img : {&mine, &theirs}) {
      for (uint32_t i : cells) img->pixels[i] = to;
      img->changed = cells;
      img->changed_all = false;
      img->generation = generation;
    }
  };
  expect_same("first");
  change({0, 9, 47}, 0xC0603010u, 2);
  expect_same("after three changed pixels");
  change({3, 4}, 0u, 3);
  expect_same("after two cleared pixels");
  change({10}, 0xFFFFFFFFu, 5);  // generation 4 was never seen
  expect_same("after a missed generation");
  under.canvas().polygon(rect(0, 0, 12, 12), kRed);
  expect_same("after the background changed");
  at = {4, 2};
  expect_same("after a move");
}

// The first layer of a frame replaces what was there, translucent or not,
// and leaves the rest of the canvas alone.
TEST(CairoCanvas, CopiedSurfaceReplacesWhatLiesUnder) {
  CairoSurface layer(4, 3);
  layer.canvas().clear(Color{0, 0, 1, 0.5});
  CairoSurface s(8, 8);
  s.canvas().clear(kRed);
  s.canvas().copy_surface(layer, {2.3, 1.6});
  EXPECT_EQ(pixel(s, 2, 2), pixel(layer, 0, 0));
  EXPECT_EQ(pixel(s, 5, 4), pixel(layer, 3, 2));
  EXPECT_EQ(alpha_of(pixel(s, 3, 3)), 0x80u);
  EXPECT_EQ(pixel(s, 1, 2), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 6, 2), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 3, 1), 0xFFFF0000u);
  EXPECT_EQ(pixel(s, 3, 5), 0xFFFF0000u);
}

// Sprites and cached pictures painted 1:1 are blended by hand; the bytes
// must be the ones cairo's own painting gives (here forced by a clip that
// leaves out the last column: the clip's extents are whole pixels).
// The sprite has clear, opaque and translucent runs of every length, so
// that the four-at-a-time blending meets each mix and the row ends.
TEST(CairoCanvas, HandBlendingMatchesCairo) {
  CairoSurface sprite(23, 5);
  sprite.canvas().polygon(rect(3, 0, 9, 5), Color{0.2, 0.6, 0.9, 0.37});
  sprite.canvas().polygon(rect(9, 1, 14, 4), kRed);
  sprite.canvas().circle({16.5, 2.5}, 2.6, Color{0.9, 0.1, 0.3, 0.8});
  sprite.canvas().polygon(rect(20, 0, 23, 5), Color{0.1, 0.8, 0.2, 0.05});
  // Two arcs far apart, and one row with a dot between them.
  CairoSurface ring(44, 7);
  ring.canvas().polygon(rect(1, 0, 5.5, 7), Color{0.1, 0.1, 0.1, 0.9});
  ring.canvas().polygon(rect(38.5, 0, 43, 7), kRed);
  ring.canvas().polygon(rect(20, 3, 21.5, 4), kWhite);
  constexpr int W = 40, H = 9;
  for (bool opaque_target : {false, true}) {
    auto paint = [&](bool by_cairo) {
      cairo_surface_t* t = cairo_image_surface_create(
          opaque_target ? CAIRO_FORMAT_RGB24 : CAIRO_FORMAT_ARGB32, W, H);
      {
        platform::CairoCanvas c(t);
        c.clear(Color{0.5, 0.4, 0.1, 0.6});
        if (by_cairo) {
          cairo_rectangle(c.context(), 0, 0, W - 1, H);
          cairo_clip(c.context());
        }
        c.draw_surface(sprite, {2, 1}, {1, 1}, Filter::Nearest, 1.0);
        c.draw_surface(sprite, {5, 3}, {1, 1}, Filter::Nearest, 1.0);  // over the first
        c.draw_sprite(sprite, {W - 2.8, 6.4}, 0.0, 1.0, 1.0);          // partly off the edge
        // Painted again, the ring is blended only where its rows hold ink.
        for (int k = 0; k < 2; ++k) c.draw_surface(ring, {-3, 2}, {1, 1}, Filter::Nearest, 1.0);
      }
      cairo_surface_flush(t);
      const auto* px = reinterpret_cast<const uint32_t*>(cairo_image_surface_get_data(t));
      std::vector<uint32_t> out(px, px + W * H);
      cairo_surface_destroy(t);
      return out;
    };
    const std::vector<uint32_t> mine = paint(false), cairos = paint(true);
    for (size_t i = 0; i < mine.size(); ++i) {
      if (i % W == W - 1) continue;  // outside the clip
      const uint32_t mask = opaque_target ? 0x00ffffffu : 0xffffffffu;
      ASSERT_EQ(mine[i] & mask, cairos[i] & mask) << opaque_target << " pixel " << i;
    }
  }
}

// The eight-at-a-time blending gives the bytes of the four-at-a-time one
// (which the test above holds to cairo's): rows of every length from 0 to
// 40 at every start within an eight, of clear, opaque and translucent runs
// of mixed lengths, over targets with and without alpha, and nothing
// outside the row is touched.
TEST(CairoCanvas, WideBlendingGivesTheNarrowBytes) {
  std::vector<uint32_t> probe(8, 0), dummy(8, 0);
  if (!platform::blend_row_wide(probe.data(), dummy.data(), 8, 0u)) GTEST_SKIP() << "no AVX2 here";
  uint32_t seed = 12345u;
  auto next = [&seed] {
    seed ^= seed << 13;
    seed ^= seed >> 17;
    seed ^= seed << 5;
    return seed;
  };
  // A premultiplied pixel of alpha a: no channel above it.
  auto pixel_of = [&](uint32_t a) {
    uint32_t p = a << 24;
    for (int c = 0; c < 3; ++c) p |= (a ? next() % (a + 1) : 0u) << (8 * c);
    return p;
  };
  constexpr int GUARD = 9, LONGEST = 40;
  for (const uint32_t opaque : {0u, 0xff000000u}) {
    for (int n = 0; n <= LONGEST; ++n) {
      for (int start = 0; start < 8; ++start) {
        std::vector<uint32_t> src(size_t(start + n));
        for (size_t i = size_t(start); i < src.size();) {
          const uint32_t kind = next() % 3, run = 1 + next() % 12;
          for (uint32_t k = 0; k < run && i < src.size(); ++k, ++i)
            src[i] = kind == 0 ? 0u : pixel_of(kind == 1 ? 0xffu : 1u + next() % 254u);
        }
        std::vector<uint32_t> narrow(size_t(start + n + 2 * GUARD));
        for (uint32_t& p : narrow) p = opaque ? next() : pixel_of(next() % 256u);
        std::vector<uint32_t> wide = narrow;
        const uint32_t* s = src.data() + start;
        platform::blend_row_narrow(s, narrow.data() + GUARD + start, n, opaque);
        platform::blend_row_wide(s, wide.data() + GUARD + start, n, opaque);
        // A target without alpha has no use for the top byte.
        const uint32_t mask = opaque ? 0x00ffffffu : 0xffffffffu;
        for (size_t i = 0; i < narrow.size(); ++i) {
          ASSERT_EQ(narrow[i] & mask, wide[i] & mask)
              << "row of " << n << " from " << start << ", pixel " << int(i) - GUARD - start;
        }
      }
    }
  }
}

// Painting skips what is clear around a picture painted again and again,
// and a picture drawn into since then shows all of its new ink.
TEST(CairoCanvas, RepaintedPictureShowsInkAddedSinceItsLastPainting) {
  CairoSurface sprite(20, 20);
  sprite.canvas().polygon(rect(8, 8, 12, 12), kRed);
  CairoSurface target(40, 40);
  for (int k = 0; k < 3; ++k)
    target.canvas().draw_surface(sprite, {10, 10}, {1, 1}, Filter::Nearest, 1.0);
  EXPECT_EQ(pixel(target, 20, 20), 0xFFFF0000u);
  sprite.canvas().polygon(rect(0, 0, 3, 3), kWhite);
  target.canvas().draw_sprite(sprite, {20, 20}, 0.0, 1.0, 1.0);
  EXPECT_EQ(pixel(target, 11, 11), 0xFFFFFFFFu);
  sprite.clear();
  CairoSurface empty(40, 40);
  for (int k = 0; k < 2; ++k)
    empty.canvas().draw_surface(sprite, {10, 10}, {1, 1}, Filter::Nearest, 1.0);
  EXPECT_EQ(pixel(empty, 11, 11), 0u);
  EXPECT_EQ(pixel(empty, 20, 20), 0u);
}

TEST(CairoCanvas, SurfacesAndSpritesComposeWithAlphaScaleAndTurn) {
  CairoSurface dot(10, 10);
  dot.canvas().clear(kWhite);
  EXPECT_EQ(pixel(dot, 9, 9), 0xFFFFFFFFu);

  CairoSurface s(100, 100);
  s.canvas().draw_surface(dot, {5, 5}, {2, 2}, Filter::Nearest, 0.5);
  EXPECT_NEAR(double(alpha_of(pixel(s, 10, 10))), 128.0, 1.0);
  EXPECT_EQ(pixel(s, 26, 10), 0u);

  // A sprite scaled by 2 covers 20 x 20 around its centre, and the padded
  // edge does not spill outside it.
  s.canvas().draw_sprite(dot, {60, 60}, 0.0, 2.0, 1.0);
  EXPECT_EQ(pixel(s, 51, 51), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(s, 68, 68), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(s, 60, 47), 0u);
  EXPECT_EQ(pixel(s, 90, 90), 0u);
  // Turned by 45 degrees it becomes a diamond: the corners of the square are empty.
  CairoSurface r(100, 100);
  r.canvas().draw_sprite(dot, {50, 50}, std::numbers::pi / 4, 2.0, 1.0);
  EXPECT_EQ(pixel(r, 50, 50), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(r, 50, 39), 0xFFFFFFFFu);
  EXPECT_EQ(pixel(r, 41, 41), 0u);

  r.clear();
  EXPECT_EQ(pixel(r, 50, 50), 0u);
}

TEST(CairoSurface, WritesReadablePngAndFailsCleanly) {
  CairoSurface s(12, 7);
  auto sq = rect(0, 0, 6, 7);
  s.canvas().polygon(sq, kRed);
  std::error_code ec;
  auto path = std::filesystem::temp_directory_path(ec) /
              ("quellmark-cairo-" + std::to_string(getpid()) + ".png");
  ASSERT_TRUE(s.write_png(path.string()));
  cairo_surface_t* back = cairo_image_surface_create_from_png(path.c_str());
  ASSERT_EQ(cairo_surface_status(back), CAIRO_STATUS_SUCCESS);
  EXPECT_EQ(cairo_image_surface_get_width(back), 12);
  EXPECT_EQ(cairo_image_surface_get_height(back), 7);
  CairoSurface read(back);
  cairo_surface_destroy(back);
  EXPECT_EQ(pixel(read, 2, 3), 0xFFFF0000u);
  EXPECT_EQ(pixel(read, 9, 3), 0u);
  std::filesystem::remove(path, ec);

  EXPECT_FALSE(s.write_png("/nonexistent-dir/for/sure/shot.png"));
  EXPECT_FALSE(s.write_png(""));
}

TEST(CairoGraphics, MakesTransparentSurfacesOfTheAskedSize) {
  platform::CairoGraphics g;
  auto s = g.make_surface(30, 20);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->width(), 30);
  EXPECT_EQ(s->height(), 20);
  auto* cs = dynamic_cast<CairoSurface*>(s.get());
  ASSERT_TRUE(cs);
  EXPECT_EQ(pixel(*cs, 15, 10), 0u);
}

}  // namespace
