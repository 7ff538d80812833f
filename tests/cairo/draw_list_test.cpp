// Pictures drawn ahead (kept in a draw list, painted in bands of rows on the
// drawing threads) come out byte for byte as the same pictures drawn
// straight into a surface: shapes across band edges, turned and scaled
// transforms, text from ready pictures and drawn live, and the lists that
// cannot be kept.
#include "platform/cairo/draw_list.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "platform/cairo/cairo_canvas.h"
#include "platform/cairo/text_engine.h"
#include "platform/core/random.h"

namespace {

using platform::CairoSurface;
using platform::Canvas;
using platform::Color;
using platform::Vec2;

constexpr int W = 240, H = 900;  // fourteen bands of rows

bool same_pixels(CairoSurface& a, CairoSurface& b) {
  a.flush();
  b.flush();
  for (int y = 0; y < a.height(); ++y) {
    const unsigned char* ra = a.data() + size_t(y) * size_t(a.stride());
    const unsigned char* rb = b.data() + size_t(y) * size_t(b.stride());
    if (std::memcmp(ra, rb, size_t(a.width()) * 4u) != 0) {
      ADD_FAILURE() << "row " << y << " differs";
      return false;
    }
  }
  return true;
}

// Wobbly shapes and lines all over, many across band edges, some under a
// turn and a scale, with text here and there.
void busy_picture(Canvas& c, bool with_text) {
  platform::Rng rng;
  rng.seed(42);
  c.reset_transform();
  c.clear(Color{0.55, 0.75, 0.95, 1});
  for (int k = 0; k < 160; ++k) {
    const Vec2 at{rng.uniform(-20, W + 20), rng.uniform(-20, H + 20)};
    if (k % 7 == 0) {
      c.set_transform(at, rng.uniform(0, 6.28), {1.3, 0.8});
    } else {
      c.reset_transform();
    }
    std::vector<Vec2> pts;
    const int n = 3 + k % 9;
    const double r = rng.uniform(4, 70);
    for (int i = 0; i < n; ++i) {
      const double a = 6.283 * i / n;
      const Vec2 base = k % 7 == 0 ? Vec2{0, 0} : at;
      pts.push_back(base + Vec2{std::cos(a) * r + rng.uniform(-3, 3), std::sin(a) * r});
    }
    const Color fill{rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1),
                     k % 5 == 0 ? 0.6 : 1.0};
    c.polygon(pts, fill);
    pts.push_back(pts.front());
    c.polyline(pts, Color{0.09, 0.09, 0.09, 1}, 1.0 + k % 5);
    if (k % 4 == 0) c.circle(at, rng.uniform(1, 12), Color{1, 1, 1, 0.8});
    if (k % 6 == 0) c.segment(at, at + Vec2{rng.uniform(-90, 90), 80}, Color{0.9, 0.2, 0.1, 1}, 4);
    if (k % 9 == 0) c.arc(at, 30, 0.2, 2.9, 12, Color{0.1, 0.6, 0.2, 1}, 5);
    if (with_text && k % 20 == 0) {
      c.reset_transform();
      c.outlined_text(platform::Font{}, at, "MOM'S HOUSE", 120, 20, Color{1, 1, 1, 1}, 6,
                      Color{0.09, 0.09, 0.09, 1});
      c.text(platform::Font{}, at + Vec2{0, 30}, "dave", 0, 18, Color{1, 0.9, 0.3, 1});
    }
  }
  c.reset_transform();
}

// Long wobbly lines of many points that wander up and down over many
// bands, leave a band and come back into it, cross themselves there, and
// run under a turn and a scale too: each band strokes only the stretches
// that reach it. Wide enough to be shared out in bands.
constexpr int LINES_W = 600;
void long_lines(Canvas& c) {
  platform::Rng rng;
  rng.seed(7);
  c.reset_transform();
  c.clear(Color{0.95, 0.95, 0.9, 1});
  for (int k = 0; k < 24; ++k) {
    if (k % 4 == 3) {
      c.set_transform({LINES_W * 0.5, H * 0.5}, rng.uniform(0, 6.28), {1.7, 0.6});
    } else {
      c.reset_transform();
    }
    std::vector<Vec2> pts;
    const int n = 16 + k * 7;
    const Vec2 from =
        k % 4 == 3 ? Vec2{-100, -300} : Vec2{rng.uniform(0, LINES_W), rng.uniform(0, H)};
    for (int i = 0; i < n; ++i) {
      const double t = double(i) / double(n - 1);
      // Down and back up again, with a loop or two on the way.
      pts.push_back(from + Vec2{90.0 * std::sin(9.0 * t + k) + rng.uniform(-4, 4),
                                700.0 * std::sin(3.1 * t) + 40.0 * std::cos(17.0 * t)});
    }
    c.polyline(pts, Color{rng.uniform(0, 1), 0.1, rng.uniform(0, 1), k % 3 == 0 ? 0.55 : 1.0},
               1.0 + k % 9);
  }
  c.reset_transform();
}

struct Case {
  const char* name;
  bool text;
  bool cache;  // the text engine keeps ready pictures
};

TEST(DrawAhead, PaintsTheSamePictureAsDrawingStraightIn) {
  for (const Case& t : {Case{"shapes", false, true}, Case{"ready text", true, true},
                        Case{"live text", true, false}}) {
    SCOPED_TRACE(t.name);
    auto engine = std::make_shared<platform::TextEngine>();
    engine->set_cache_enabled(t.cache);
    CairoSurface straight(W, H, engine), ahead(W, H, engine);
    busy_picture(straight.canvas(), t.text);
    ahead.draw_ahead([&](Canvas& c) { busy_picture(c, t.text); });
    EXPECT_TRUE(same_pixels(straight, ahead));
  }
}

TEST(DrawAhead, LongLinesCutDownToEachBandGiveTheWholeLinesPixels) {
  CairoSurface straight(LINES_W, H), ahead(LINES_W, H);
  long_lines(straight.canvas());
  ahead.draw_ahead(long_lines);
  EXPECT_TRUE(same_pixels(straight, ahead));
}

TEST(DrawAhead, ListsTellWhatTheyCanKeep) {
  auto engine = std::make_shared<platform::TextEngine>();
  platform::DrawList shapes(*engine);
  busy_picture(shapes, true);
  EXPECT_TRUE(shapes.paints_anywhere());

  engine->set_cache_enabled(false);
  platform::DrawList live(*engine);
  busy_picture(live, true);
  EXPECT_TRUE(live.complete());
  EXPECT_FALSE(live.paints_anywhere());

  CairoSurface other(8, 8);
  platform::DrawList drawn_from(*engine);
  drawn_from.draw_surface(other, {0, 0}, {1, 1}, platform::Filter::Nearest, 1.0);
  EXPECT_FALSE(drawn_from.complete());
}

// A picture that does not clear first is painted over what the surface
// held, in every band.
TEST(DrawAhead, PaintsOverWhatWasThere) {
  auto lines_over = [](Canvas& c) {
    for (int k = 0; k < 40; ++k) {
      const Vec2 a{double(k * 6), 0.0}, b{double(W - k * 6), double(H)};
      c.segment(a, b, Color{0.2, 0.1, 0.6, 0.7}, 3.0 + k % 4);
    }
  };
  CairoSurface straight(W, H), ahead(W, H);
  busy_picture(straight.canvas(), false);
  busy_picture(ahead.canvas(), false);
  lines_over(straight.canvas());
  ahead.draw_ahead(lines_over);
  EXPECT_TRUE(same_pixels(straight, ahead));
}

// A picture that draws another surface into itself is drawn straight in,
// and one drawn ahead is there when the surface is next drawn from.
TEST(DrawAhead, PicturesThatUseOtherSurfacesAndAreUsedAtOnce) {
  CairoSurface dot(20, 20);
  dot.canvas().circle({10, 10}, 8, Color{1, 0, 0, 1});
  auto with_dot = [&](Canvas& c) {
    busy_picture(c, false);
    c.draw_surface(dot, {100, 440}, {1, 1}, platform::Filter::Nearest, 1.0);
  };
  CairoSurface straight(W, H), ahead(W, H);
  with_dot(straight.canvas());
  ahead.draw_ahead(with_dot);
  EXPECT_TRUE(same_pixels(straight, ahead));

  CairoSurface into_straight(W, H), into_ahead(W, H);
  CairoSurface picture(W, H);
  picture.draw_ahead([&](Canvas& c) { busy_picture(c, false); });
  into_ahead.canvas().draw_surface(picture, {0, 0}, {1, 1}, platform::Filter::Nearest, 1.0);
  busy_picture(into_straight.canvas(), false);
  EXPECT_TRUE(same_pixels(into_straight, into_ahead));
}

}  // namespace

namespace {

// A frame that paints from a large picture still being drawn ahead: its
// bands wait for the picture and make the picture's own bands meanwhile,
// one band within another on the same thread.
TEST(DrawAhead, FramesWaitInTheirBandsForPicturesDrawnAhead) {
  auto frame_from = [](CairoSurface& picture, cairo_surface_t* target, bool banded) {
    auto draw = [&](Canvas& c) {
      c.clear(Color{0.2, 0.2, 0.3, 1});
      c.draw_surface(picture, {10, 20}, {1, 1}, platform::Filter::Nearest, 1.0);
      c.draw_surface(picture, {-40, 300}, {1, 1}, platform::Filter::Nearest, 0.5);
      busy_picture(c, true);
    };
    if (banded) {
      platform::draw_frame(target, draw);
    } else {
      platform::CairoCanvas c(target);
      draw(c);
    }
    cairo_surface_flush(target);
  };
  // Busy enough to be still in the making when the frame's bands start.
  auto busier = [](Canvas& c) {
    for (int k = 0; k < 12; ++k) busy_picture(c, false);
  };
  // Large enough to be shared out in bands too.
  CairoSurface ahead(3 * W, H), ready(3 * W, H);
  ahead.draw_ahead(busier);
  busier(ready.canvas());
  CairoSurface banded(W, H), straight(W, H);
  frame_from(ahead, banded.cairo_surface(), true);
  frame_from(ready, straight.cairo_surface(), false);
  EXPECT_TRUE(same_pixels(banded, straight));
}

// A frame's bands are painted while the frame is still being drawn, each as
// far as what has been kept so far: the frame comes out as drawn straight,
// with fading labels, with text that only the drawing thread may draw (a
// turned label is drawn live), with pictures still in the making when a
// band reaches them, and
// with a long wait in the middle of drawing, while the bands are painted up
// to where the frame has got.
TEST(DrawFrame, BandsPaintedWhileTheFrameIsDrawnGiveTheFrameDrawnStraight) {
  CairoSurface ahead(3 * W, H);
  ahead.draw_ahead([](Canvas& c) { busy_picture(c, false); });
  ahead.settle();
  struct Frame {
    const char* name;
    std::function<void(Canvas&)> draw;
  };
  // Fading labels are painted from their kept pictures.
  auto fading_text = [](Canvas& c) {
    c.outlined_text(platform::Font{}, {30, 450}, "FADING", 0, 40, Color{1, 1, 1, 0.5}, 6,
                    Color{0.1, 0.1, 0.1, 0.5});
    c.text(platform::Font{}, {20, 600}, "going", 0, 30, Color{1, 0.8, 0.2, 0.4});
  };
  // A turned label is drawn live, and the frame painted whole.
  auto turned_text = [](Canvas& c) {
    c.set_transform({40, 480}, 0.3, {1, 1});
    c.outlined_text(platform::Font{}, {0, 0}, "TURNED", 0, 36, Color{1, 0.9, 0.3, 1}, 5,
                    Color{0.1, 0.1, 0.1, 1});
    c.reset_transform();
  };
  // Lines over the text, across several bands.
  auto lines_over = [](Canvas& c) {
    for (int k = 0; k < 30; ++k) {
      c.segment({double(k * 8), 380.0}, {double(W - k * 8), 640.0}, Color{0.1, 0.5, 0.9, 0.8},
                2.0 + k % 3);
    }
  };
  const std::vector<Frame> frames = {
      {"shapes", [](Canvas& c) { busy_picture(c, false); }},
      {"fading text between shapes",
       [&](Canvas& c) {
         busy_picture(c, true);
         fading_text(c);
         lines_over(c);
       }},
      {"live text between shapes",
       [&](Canvas& c) {
         busy_picture(c, true);
         turned_text(c);
         lines_over(c);
       }},
      {"a picture under it all",
       [&](Canvas& c) {
         c.clear(Color{0.2, 0.2, 0.3, 1});
         c.draw_surface(ahead, {-30, 0}, {1, 1}, platform::Filter::Nearest, 1.0);
         busy_picture(c, true);
       }},
      {"drawn slowly",
       [&](Canvas& c) {
         // The pause lets the bands catch up with the drawing and wait.
         busy_picture(c, true);
         std::this_thread::sleep_for(std::chrono::milliseconds(20));
         fading_text(c);
         turned_text(c);
         lines_over(c);
       }},
  };
  for (const Frame& f : frames) {
    SCOPED_TRACE(f.name);
    CairoSurface banded(W, H), straight(W, H);
    platform::draw_frame(banded.cairo_surface(), f.draw);
    f.draw(straight.canvas());
    EXPECT_TRUE(same_pixels(banded, straight));
  }
}

// Work shared out in parts runs each part once, with or without threads,
// and finish() returns only when all have run.
TEST(DrawingThreadsShare, RunsEveryPartOnceBeforeFinishReturns) {
  for (int threads : {0, 3}) {
    SCOPED_TRACE(threads);
    platform::DrawingThreads pool(threads);
    std::vector<std::atomic<int>> runs(7);
    pool.finish(pool.share(7, [&](int part) { runs[size_t(part)].fetch_add(1); }));
    for (const auto& r : runs) EXPECT_EQ(r.load(), 1);
  }
}

}  // namespace
