// The kit's primitives: jitter numbers, wobble, vertex counts, amplitudes,
// fill and outline rules, pupils, mouths, text placement and colour operations.
#include "drawing/crude.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>
#include <vector>

#include "tests/support/recording_canvas.h"

namespace {

using crude::Color;
using crude::Rect;
using crude::Vec2;
using testsupport::DrawOp;
using testsupport::RecordingCanvas;

class Crude : public ::testing::Test {
 protected:
  void SetUp() override { crude::boil = 0; }
  void TearDown() override { crude::boil = 0; }
  RecordingCanvas cv;

  const DrawOp& first(DrawOp::Kind k) const {
    for (const auto& op : cv.ops)
      if (op.kind == k) return op;
    ADD_FAILURE() << "no op of kind " << k;
    return cv.ops.front();
  }
};

TEST_F(Crude, JitterNumberGoldenValues) {
  EXPECT_EQ(crude::rnd(0, 0), 0.0);
  EXPECT_NEAR(crude::rnd(1, 0), 0.92169, 5e-6);
  crude::boil = 1;
  EXPECT_NEAR(crude::rnd(0, 0), 0.35870, 5e-6);
  // Salt and boil only enter as boil * 31 + salt.
  crude::boil = 0;
  const double at_salt31 = crude::rnd(7, 31);
  crude::boil = 1;
  EXPECT_EQ(crude::rnd(7, 0), at_salt31);
  for (int i = 0; i < 200; ++i) {
    crude::boil = i * 977;
    const double v = crude::rnd(i, i * 13 - 50);
    EXPECT_GE(v, 0.0);
    EXPECT_LT(v, 1.0);
  }
}

TEST_F(Crude, WobbleOffsetsStayWithinAmplitude) {
  std::vector<Vec2> pts;
  for (int k = 0; k < 40; ++k) pts.push_back({k * 10.0, -k * 3.0});
  const auto w = crude::wob(pts, 2.0, 0);
  ASSERT_EQ(w.size(), pts.size());
  // rnd(0, 0) is 0 at boil 0: vertex 0 moves by exactly -amp in x.
  EXPECT_EQ(w[0].x, pts[0].x - 2.0);
  EXPECT_DOUBLE_EQ(w[0].y, pts[0].y + (crude::rnd(101, 0) - 0.5) * 4.0);
  for (size_t k = 0; k < pts.size(); ++k) {
    EXPECT_LE(std::fabs(w[k].x - pts[k].x), 2.0);
    EXPECT_LE(std::fabs(w[k].y - pts[k].y), 2.0);
  }
}

TEST_F(Crude, SameSaltSameJitterUntilTheNextTick) {
  auto offsets = [&](Vec2 at, int salt) {
    cv.ops.clear();
    crude::blob(cv, at, 30.0, crude::WHITE, 4.0, salt);
    const auto ring = crude::ring(at, 30.0, 30.0);
    std::vector<Vec2> d;
    const auto& poly = first(DrawOp::Polygon).points;
    for (int k = 0; k < ring.size(); ++k) d.push_back(poly[size_t(k)] - ring[k]);
    return d;
  };
  const auto a = offsets({100, 100}, 7);
  const auto b = offsets({400, 900}, 7);
  ASSERT_EQ(a.size(), b.size());
  for (size_t k = 0; k < a.size(); ++k) {
    EXPECT_NEAR(a[k].x, b[k].x, 1e-9);
    EXPECT_NEAR(a[k].y, b[k].y, 1e-9);
  }
  const auto other_salt = offsets({100, 100}, 8);
  crude::boil++;
  const auto next_tick = offsets({100, 100}, 7);
  int moved_salt = 0, moved_tick = 0;
  for (size_t k = 0; k < a.size(); ++k) {
    moved_salt += (other_salt[k] - a[k]).length() > 1e-6;
    moved_tick += (next_tick[k] - a[k]).length() > 1e-6;
  }
  EXPECT_GT(moved_salt, int(a.size()) / 2);
  EXPECT_GT(moved_tick, int(a.size()) / 2);
}

TEST_F(Crude, RingVertexCounts) {
  struct Case {
    double rx, ry;
    int n;
  } cases[] = {{11, 11, 8}, {20, 20, 14}, {40, 40, 28}, {300, 300, 28}, {0, 0, 8}, {30, 10, 14}};
  for (const auto& c : cases) {
    const auto r = crude::ring({50, 60}, c.rx, c.ry);
    EXPECT_EQ(r.size(), c.n) << c.rx << "x" << c.ry;
    EXPECT_DOUBLE_EQ(r[0].x, 50 + c.rx);  // rightmost first
    EXPECT_DOUBLE_EQ(r[0].y, 60);
    if (c.ry > 0) {
      EXPECT_GT(r[1].y, 60);  // then clockwise on screen (y down)
    }
  }
}

// At boil 0 with salt 0 vertex 0 moves by exactly -amp in x, which reads off
// each primitive's amplitude.
TEST_F(Crude, PrimitiveAmplitudes) {
  struct Case {
    const char* what;
    std::function<void(RecordingCanvas&)> draw;
    Vec2 vertex0;
    double amp;
  } cases[] = {
      {"blob 11",
       [](auto& c) {
         crude::blob(c, {0, 0}, 11, crude::RED);
       },
       {11, 0},
       0.77},
      {"blob 22.86",
       [](auto& c) {
         crude::blob(c, {0, 0}, 22.86, crude::RED);
       },
       {22.86, 0},
       1.6},
      {"blob 80",
       [](auto& c) {
         crude::blob(c, {0, 0}, 80, crude::RED);
       },
       {80, 0},
       1.6},
      {"oval 30x10",
       [](auto& c) {
         crude::oval(c, {0, 0}, 30, 10, crude::RED);
       },
       {30, 0},
       0.7},
      {"box 200x10",
       [](auto& c) {
         crude::box(c, Rect{{5, 7}, {200, 10}}, crude::RED);
       },
       {5, 7},
       0.6},
      {"box 10x400",
       [](auto& c) {
         crude::box(c, Rect{{5, 7}, {10, 400}}, crude::RED);
       },
       {5, 7},
       0.6},
      {"box big",
       [](auto& c) {
         crude::box(c, Rect{{5, 7}, {100, 100}}, crude::RED);
       },
       {5, 7},
       1.6},
      {"tri",
       [](auto& c) {
         crude::tri(c, {1, 2}, {9, 2}, {5, 9}, crude::RED);
       },
       {1, 2},
       1.2},
      {"shape",
       [](auto& c) {
         crude::shape(c, {{3, 4}, {9, 4}, {5, 9}}, crude::RED);
       },
       {3, 4},
       1.5},
  };
  for (const auto& c : cases) {
    cv.ops.clear();
    c.draw(cv);
    const auto& p = first(DrawOp::Polygon).points;
    EXPECT_NEAR(p[0].x, c.vertex0.x - c.amp, 1e-9) << c.what;
    EXPECT_LE(std::fabs(p[0].y - c.vertex0.y), c.amp) << c.what;
  }
  cv.ops.clear();
  crude::line(cv, {{10, 10}, {50, 10}});
  const auto& l = first(DrawOp::Polyline);
  EXPECT_NEAR(l.points[0].x, 10 - 1.2, 1e-9);
  EXPECT_EQ(l.width, 4.0);
  EXPECT_EQ(l.col, crude::INK);
}

TEST_F(Crude, BoxVertexOrder) {
  crude::box(cv, Rect{{10, 20}, {100, 40}}, crude::RED, 0.0, 3);
  const Vec2 expect[8] = {{10, 20},  {60, 20}, {110, 20}, {110, 40},
                          {110, 60}, {60, 60}, {10, 60},  {10, 40}};
  const auto& p = first(DrawOp::Polygon).points;
  ASSERT_EQ(p.size(), 8u);
  for (int k = 0; k < 8; ++k) EXPECT_LE((p[size_t(k)] - expect[k]).length(), 1.6 * 1.5);
}

TEST_F(Crude, ShapeFillAndOutlineRules) {
  struct Case {
    Color fill;
    double line;
    size_t polygons, polylines;
  } cases[] = {{crude::RED, 4.0, 1, 1},
               {crude::CLEAR, 4.0, 0, 1},
               {crude::RED, 0.0, 1, 0},
               {crude::with_alpha(crude::RED, 0.0), -1.0, 0, 0}};
  const Vec2 pts[4] = {{0, 0}, {40, 0}, {40, 30}, {0, 30}};
  for (const auto& c : cases) {
    cv.ops.clear();
    crude::shape(cv, pts, c.fill, c.line, 1.5, 9);
    EXPECT_EQ(cv.count(DrawOp::Polygon), c.polygons);
    EXPECT_EQ(cv.count(DrawOp::Polyline), c.polylines);
    EXPECT_EQ(cv.ops.size(), c.polygons + c.polylines);
  }
  // Fill first; the outline is ink and closes exactly on the fill's corners.
  cv.ops.clear();
  crude::shape(cv, pts, crude::RED, 5.0, 1.5, 9);
  ASSERT_EQ(cv.ops.size(), 2u);
  const auto& fill = cv.ops[0];
  const auto& out = cv.ops[1];
  ASSERT_EQ(fill.kind, DrawOp::Polygon);
  ASSERT_EQ(out.kind, DrawOp::Polyline);
  EXPECT_EQ(fill.col, crude::RED);
  EXPECT_EQ(out.col, crude::INK);
  EXPECT_EQ(out.width, 5.0);
  ASSERT_EQ(out.points.size(), 5u);
  for (size_t k = 0; k < 4; ++k) EXPECT_EQ(out.points[k], fill.points[k]);
  EXPECT_EQ(out.points[4], fill.points[0]);
}

TEST_F(Crude, RodIsAnInkBorderedCapsule) {
  crude::rod(cv, {10, 10}, {60, 40}, 8.0, crude::ORANGE, 4);
  ASSERT_EQ(cv.ops.size(), 6u);
  const DrawOp::Kind kinds[6] = {DrawOp::Segment, DrawOp::Circle, DrawOp::Circle,
                                 DrawOp::Segment, DrawOp::Circle, DrawOp::Circle};
  const double widths[6] = {14, 7, 7, 8, 4, 4};
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(cv.ops[k].kind, kinds[k]);
    EXPECT_EQ(cv.ops[k].width, widths[k]);
    EXPECT_EQ(cv.ops[k].col, k < 3 ? crude::INK : crude::ORANGE);
  }
  EXPECT_LE(std::fabs(cv.ops[0].points[0].x - 10), 1.0);
  EXPECT_LE(std::fabs(cv.ops[0].points[1].y - 40), 1.0);
  EXPECT_EQ(cv.ops[3].points, cv.ops[0].points);
}

TEST_F(Crude, PupilStaysInsideAndLeansTowardLook) {
  const double r = 10.0;
  const Vec2 c{100, 100};
  for (int64_t b = 0; b < 300; ++b) {
    crude::boil = b;
    for (int salt : {0, 1, 7, 55, -3}) {
      for (Vec2 look : {Vec2{0, -1}, Vec2{0, 0}}) {
        cv.ops.clear();
        crude::eye(cv, c, r, look, salt);
        const auto& pupil = cv.ops.back();
        ASSERT_EQ(pupil.kind, DrawOp::Circle);
        EXPECT_EQ(pupil.col, crude::INK);
        EXPECT_DOUBLE_EQ(pupil.width, 0.45 * r);
        const Vec2 d = pupil.points[0] - c;
        if (look.y < 0) {
          EXPECT_LT(d.y, 0.0);
          EXPECT_GE(d.length(), 0.2 * r - 1e-9);
          EXPECT_LE(d.length(), 0.55 * r + 1e-9);
        } else {
          EXPECT_LE(d.length(), 0.3 * std::sqrt(2.0) * r + 1e-9);
        }
      }
    }
  }
  cv.ops.clear();
  crude::eye(cv, c, 4.0);
  EXPECT_EQ(first(DrawOp::Polyline).width, 2.0);  // thin eyes keep a 2 px outline
  EXPECT_EQ(first(DrawOp::Polygon).col, crude::WHITE);
}

TEST_F(Crude, EyesSitEitherSideWithConsecutiveSalts) {
  crude::eyes(cv, {200, 50}, 20.0, 5.0, 12);
  std::vector<Vec2> pupils;
  for (const auto& op : cv.ops)
    if (op.kind == DrawOp::Circle) pupils.push_back(op.points[0]);
  ASSERT_EQ(pupils.size(), 2u);
  EXPECT_LT(pupils[0].x, 200 - 5);
  EXPECT_GT(pupils[1].x, 200 + 5);
  RecordingCanvas right;
  crude::eye(right, {210, 50}, 5.0, {0, 0}, 13);
  EXPECT_EQ(right.ops.back().points[0], pupils[1]);
}

TEST_F(Crude, MouthIsSevenPointsCurvingWithCurve) {
  for (double curve : {0.0, 12.0, -12.0}) {
    cv.ops.clear();
    crude::mouth(cv, {100, 100}, 60.0, curve, 5);
    ASSERT_EQ(cv.ops.size(), 1u);
    const auto& m = cv.ops[0];
    ASSERT_EQ(m.kind, DrawOp::Polyline);
    ASSERT_EQ(m.points.size(), 7u);
    EXPECT_EQ(m.width, 3.5);
    EXPECT_EQ(m.col, crude::INK);
    for (size_t k = 0; k < 7; ++k) {
      const double t = double(k) / 6.0;
      EXPECT_LE(std::fabs(m.points[k].x - (70 + 60 * t)), 1.2);
      EXPECT_LE(std::fabs(m.points[k].y - (100 + std::sin(std::numbers::pi * t) * curve)), 1.2);
    }
  }
}

TEST_F(Crude, TextIsOutlinedAndBoxed) {
  const crude::Font font{"Hand"};
  crude::text(cv, font, {300, 500}, "HELLO", 24);
  crude::text(cv, font, {300, 500}, "HELLO", 24, crude::YELLOW, 120.0);
  ASSERT_EQ(cv.ops.size(), 2u);
  for (const auto& op : cv.ops) {
    EXPECT_EQ(op.kind, DrawOp::OutlinedText);
    EXPECT_EQ(op.extra, 24.0);  // size
    EXPECT_EQ(op.extra2, 7.0);  // outline
    EXPECT_EQ(op.points[0], Vec2(300, 500));
  }
  EXPECT_LE(cv.ops[0].width, 0.0);  // left aligned, no box
  EXPECT_EQ(cv.ops[0].col, crude::WHITE);
  EXPECT_EQ(cv.ops[1].points[0].x + cv.ops[1].width / 2, 360.0);
  EXPECT_EQ(cv.ops[1].col, crude::YELLOW);
}

TEST(CrudeColour, PaletteAndOperations) {
  EXPECT_EQ(crude::INK, (Color{22 / 255.0, 22 / 255.0, 22 / 255.0, 1.0}));
  EXPECT_EQ(crude::BROWN, (Color{0x8b / 255.0, 0x5a / 255.0, 0x2b / 255.0, 1.0}));
  EXPECT_EQ(crude::PURPLE.a, 1.0);
  const Color c{0.4, 0.6, 1.0, 0.5};
  const auto near = [](Color a, Color b) {
    EXPECT_NEAR(a.r, b.r, 1e-12);
    EXPECT_NEAR(a.g, b.g, 1e-12);
    EXPECT_NEAR(a.b, b.b, 1e-12);
    EXPECT_NEAR(a.a, b.a, 1e-12);
  };
  near(crude::darkened(c, 0.25), {0.3, 0.45, 0.75, 0.5});
  near(crude::lightened(c, 0.5), {0.7, 0.8, 1.0, 0.5});
  near(crude::mixed(c, Color{0.0, 1.0, 0.0, 1.0}, 0.5), {0.2, 0.8, 0.5, 0.75});
  near(crude::with_alpha(c, 0.1), {0.4, 0.6, 1.0, 0.1});
}

}  // namespace
