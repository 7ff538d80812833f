// Mountain generation and the snow image: the facts a player would never
// notice breaking until two phones showed different daily mountains.
#include "sim/grid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "drawing/crude.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

void start(Game& g, int job, int globe, uint32_t seed, bool noise_off = false) {
  g.run.progress.job_idx = job;
  g.run.career.globe = globe;
  g.run.progress.job_seed = seed;
  g.run.noise_off = noise_off;
  g._start_job(false);
}

int column_cells(const Game& g, int gx) {
  int n = 0;
  for (int i : g.run.job.grid.mountain) n += (i % game::GW) == gx;
  return n;
}

// FNV-1a over everything generation produces.
uint32_t mountain_checksum(const Game& g) {
  uint32_t h = 2166136261u;
  auto mix = [&](uint64_t v) {
    for (int b = 0; b < 8; ++b) {
      h ^= uint8_t(v >> (8 * b));
      h *= 16777619u;
    }
  };
  for (float s : g.run.job.grid.surface) mix(uint64_t(std::llround(double(s) * 1000.0)));
  for (int i : g.run.job.grid.mountain)
    mix(uint64_t(i) * 131 + uint64_t(g.run.job.grid.kind[size_t(i)]));
  for (const auto& r : g.run.job.grid.rocks) mix(uint64_t(std::llround(r.pos.y * 1000 + r.r)));
  for (const auto& it : g.run.job.grid.items)
    mix(uint64_t(std::llround(it.rect.pos.x * 1000 + it.rect.pos.y)));
  for (const auto& hz : g.run.job.grid.hazards)
    mix(uint64_t(std::llround(hz.rect.pos.x * 1000 + hz.rect.pos.y)));
  return h;
}

Color pixel_colour(const Game& g, int i) {
  return g._cell_color(i);
}

}  // namespace

TEST(Generation, FirstJobSurfaceWithoutNoise) {
  TestGame t;
  Game& g = *t.game;
  start(g, 0, 0, 1234, true);
  EXPECT_NEAR(g.run.job.grid.surface[89], 577.22, 0.005);
  EXPECT_NEAR(g.run.job.grid.surface[90], 577.22, 0.005);
  EXPECT_NEAR(g.run.job.grid.top_y, 577.22, 0.005);
  EXPECT_DOUBLE_EQ(g.run.job.grid.peak_x, 358.0);
  EXPECT_NEAR(g.run.job.grid.surface[0], 943.20, 0.005);
  EXPECT_NEAR(g.run.job.grid.surface[179], 943.20, 0.005);
}

TEST(Generation, ColumnCellCountsAtTheSurfaceLimits) {
  TestGame t;
  Game& g = *t.game;
  start(g, 0, 0, 1);
  g.run.job.grid.surface[10] = 300.0f;
  g.run.job.grid.surface[11] = 1046.0f;
  _build_grid(g.run);
  EXPECT_EQ(column_cells(g, 10), 192);
  EXPECT_EQ(column_cells(g, 11), 6);
  EXPECT_EQ(g.run.job.grid.snow_left,
            int64_t(g.run.job.grid.mountain.size()) * g.run.job.grid.depth);
  EXPECT_TRUE(std::is_sorted(g.run.job.grid.mountain.begin(), g.run.job.grid.mountain.end()));
}

TEST(Generation, DepthFollowsTheGlobeInDoublePrecision) {
  struct Case {
    int job, globe, depth;
  } cases[] = {{0, 0, 50}, {0, 1, 70}, {2, 0, 330}, {2, 1, 461}, {0, 2, 90}};
  TestGame t;
  for (const auto& c : cases) {
    start(*t.game, c.job, c.globe, 99);
    EXPECT_EQ(t.game->run.job.grid.depth, c.depth) << "job " << c.job << " globe " << c.globe;
  }
}

TEST(Generation, PatchAndHazardCountsForEveryJob) {
  TestGame t;
  Game& g = *t.game;
  const int hazards[2][8] = {{0, 1, 2, 2, 3, 3, 4, 4}, {0, 2, 3, 3, 4, 4, 5, 5}};
  for (int globe = 0; globe < 2; ++globe) {
    for (int job = 0; job < 8; ++job) {
      start(g, job, globe, 4242 + job);
      int counts[4] = {0, 0, 0, 0};
      for (SnowKind k : g.run.job.grid.patch_log) counts[int(k)] += 1;
      const int ice = job + globe == 0 ? 0 : 2 + job + 2 * globe;
      EXPECT_EQ(counts[int(game::ICE)], ice) << job << "/" << globe;
      EXPECT_EQ(counts[int(game::YELLOW)], 2 + job + 2 * globe);
      EXPECT_EQ(counts[int(game::GOLD)], 1 + job / 2);
      EXPECT_EQ(int(g.run.job.grid.hazards.size()), hazards[globe][job]) << job << "/" << globe;
    }
  }
}

TEST(Generation, ItemNeedsSixteenPixelsOfCover) {
  TestGame t;
  Game& g = *t.game;
  std::fill(g.run.job.grid.surface.begin(), g.run.job.grid.surface.end(), 500.0f);
  EXPECT_FALSE(_rect_in_mountain(g.run, Rect{{100, 515}, {40, 40}}));
  EXPECT_TRUE(_rect_in_mountain(g.run, Rect{{100, 516}, {40, 40}}));
  EXPECT_TRUE(_rect_in_mountain(g.run, Rect{{100, 1000}, {40, 40}}));   // bottom at 1040
  EXPECT_FALSE(_rect_in_mountain(g.run, Rect{{100, 1001}, {40, 40}}));  // bottom past 1040
}

TEST(Generation, TripUpsComeFromTheirOwnGenerator) {
  TestGame t;
  Game& g = *t.game;
  start(g, 5, 1, 777);
  const auto kinds = g.run.job.grid.kind;
  std::vector<Rect> rects;
  for (const auto& h : g.run.job.grid.hazards) rects.push_back(h.rect);
  for (int k = 0; k < 17; ++k) g.run.job.grid.rng.next_u64();  // the per-job generator moves on
  _make_trip_ups(g.run);
  EXPECT_EQ(g.run.job.grid.kind, kinds);
  ASSERT_EQ(g.run.job.grid.hazards.size(), rects.size());
  for (size_t k = 0; k < rects.size(); ++k) EXPECT_EQ(g.run.job.grid.hazards[k].rect, rects[k]);
}

TEST(Generation, SameSeedSameMountainOnEveryDevice) {
  // Golden checksums: a change here means old daily mountains change shape.
  struct Case {
    int job;
    uint32_t seed;
    uint32_t sum;
  } cases[] = {
#include "tests/game/mountain_golden.inc"
  };
  TestGame t;
  for (const auto& c : cases) {
    start(*t.game, c.job, 0, c.seed);
    const uint32_t first = mountain_checksum(*t.game);
    start(*t.game, c.job, 0, c.seed);
    EXPECT_EQ(mountain_checksum(*t.game), first);
    EXPECT_EQ(first, c.sum) << "job " << c.job << " seed " << c.seed;
  }
}

TEST(Generation, FindCellHonoursWhatIsAsked) {
  TestGame t;
  Game& g = *t.game;
  start(g, 0, 0, 5);
  for (int k = 0; k < 20; ++k) {
    const int i = _find_cell(g.run, true);
    ASSERT_GE(i, 0);
    EXPECT_GT(g.run.job.grid.snow[size_t(i)], 0);
  }
  EXPECT_EQ(_find_cell(g.run, false), -1);  // a fresh mountain has no bare cell
  const int m = g.run.job.grid.mountain[100];
  g.run.job.grid.snow[size_t(m)] = 0;
  int found = -1;
  for (int k = 0; k < 200 && found < 0; ++k)
    found = _find_cell(g.run, false, game::_cell_pos(m), 1.0);
  EXPECT_EQ(found, m);
}

TEST(SnowImage, TierColoursAtDepthFifty) {
  TestGame t;
  Game& g = *t.game;
  start(g, 0, 0, 3);
  ASSERT_EQ(g.run.job.grid.depth, 50);
  const int i = 200 * game::GW + 90;  // deep inside the mountain
  g.run.job.grid.kind[i] = SnowKind::PLAIN;
  struct Case {
    int units;
    Color want;
  } cases[] = {{34, Game::SNOW_A},
               {33, Game::SNOW_B},
               {17, Game::SNOW_B},
               {16, Game::SNOW_C},
               {0, Game::CLEAR}};
  for (const auto& c : cases) {
    g.run.job.grid.snow[i] = c.units;
    EXPECT_EQ(pixel_colour(g, i), c.want) << c.units;
  }
  g.run.job.grid.kind[i] = game::YELLOW;
  g.run.job.grid.snow[i] = 15;  // 30 %
  EXPECT_EQ(pixel_colour(g, i), (Color{0.95, 0.85, 0.3, 0.6}));
  g.run.job.grid.depth = 3;
  g.run.job.grid.snow[i] = 1;  // exactly a third is still tier 1
  EXPECT_EQ(pixel_colour(g, i), crude::rgb_hex(0xf0cf3a));
}

TEST(SnowImage, EdgesFollowBareNeighbours) {
  TestGame t;
  Game& g = *t.game;
  start(g, 0, 0, 3);
  const int i = 200 * game::GW + 90;
  EXPECT_EQ(pixel_colour(g, i), Game::SNOW_A);
  g.run.job.grid.snow[i - 1] = 0;
  EXPECT_EQ(pixel_colour(g, i), crude::INK);
  g.run.job.grid.snow[i - 1] = g.run.job.grid.depth;
  EXPECT_EQ(pixel_colour(g, i), Game::SNOW_A);
  // Column 0 is not an edge just for touching the side of the grid.
  const int left = 250 * game::GW;
  ASSERT_GT(g.run.job.grid.snow[left], 0);
  EXPECT_FALSE(g._is_edge(left));
  // Digging a cell bare repaints its four neighbours as outline.
  g.run.job.grid.snow[i] = 0;
  g._paint_around(i);
  for (int n : {i - 1, i + 1, i - game::GW, i + game::GW})
    EXPECT_EQ(g.img.pixels[size_t(n)], 0xff161616u) << n;
  EXPECT_EQ(g.img.pixels[size_t(i)], 0u);
  EXPECT_TRUE(g.dirty);
}

TEST(SnowImage, GoldSparklePattern) {
  TestGame t;
  Game& g = *t.game;
  std::fill(g.run.job.grid.snow.begin(), g.run.job.grid.snow.end(), g.run.job.grid.depth);
  std::fill(g.run.job.grid.kind.begin(), g.run.job.grid.kind.end(), game::GOLD);
  // The top row is always an edge, so look at the pattern one row down.
  auto at = [&](int gx, int gy) { return pixel_colour(g, gy * game::GW + gx); };
  EXPECT_EQ(at(1, 3), Game::SNOW_A);  // 3 + 15 = 18
  EXPECT_EQ(at(6, 9), Game::SNOW_A);  // 18 + 45 = 63
  EXPECT_EQ(at(1, 4), crude::rgb_hex(0xff9500));
}

// With patterns on, every special kind carries ink marks that show in any
// square of eight cells (the smallest patch is about as wide), each in a grey
// well apart from both the kind's own colour and the outline, at every tier;
// plain snow, outlines and bare cells look as they do without patterns.
TEST(SnowImage, PatternsMarkEverySpecialKindAndNothingElse) {
  TestGame t;
  Game& g = *t.game;
  constexpr int W = game::GW, H = game::GH;
  // Grey over white, as a desaturated screen shows the snow over the pale sky.
  auto luma = [](Color c) {
    auto over = [&](double v) { return v * c.a + (1.0 - c.a); };
    return 255.0 * (0.299 * over(c.r) + 0.587 * over(c.g) + 0.114 * over(c.b));
  };
  auto colours = [&](bool patterns) {
    g._show_patterns(patterns);
    std::vector<Color> out(size_t(W * H));
    for (int i = 0; i < W * H; ++i) out[size_t(i)] = g._cell_color(i);
    return out;
  };
  for (int k : {0, int(game::YELLOW), int(game::GOLD), int(game::ICE)}) {
    std::fill(g.run.job.grid.kind.begin(), g.run.job.grid.kind.end(), SnowKind(k));
    for (int units : {g.run.job.grid.depth, g.run.job.grid.depth / 2, g.run.job.grid.depth / 5}) {
      SCOPED_TRACE(testing::Message() << "kind " << k << " units " << units);
      std::fill(g.run.job.grid.snow.begin(), g.run.job.grid.snow.end(), units);
      const auto plain = colours(false);
      const auto marked = colours(true);
      // Marks counted over every rectangle from the top-left corner, so any
      // square's count is four look-ups.
      std::vector<int> sums(size_t((W + 1) * (H + 1)), 0);
      auto sum = [&](int x, int y) -> int& { return sums[size_t(y * (W + 1) + x)]; };
      for (int gy = 0; gy < H; ++gy) {
        for (int gx = 0; gx < W; ++gx) {
          const size_t i = size_t(gy * W + gx);
          const bool mark = marked[i] != plain[i];
          if (mark) {
            EXPECT_GE(luma(plain[i]) - luma(marked[i]), 40.0) << gx << "," << gy;
            EXPECT_GE(luma(marked[i]) - luma(crude::INK), 40.0) << gx << "," << gy;
          }
          sum(gx + 1, gy + 1) = int(mark) + sum(gx + 1, gy) + sum(gx, gy + 1) - sum(gx, gy);
        }
      }
      auto count = [&](int x0, int y0, int n) {
        return sum(x0 + n, y0 + n) - sum(x0, y0 + n) - sum(x0 + n, y0) + sum(x0, y0);
      };
      if (k == 0) {
        EXPECT_EQ(sum(W, H), 0);
        continue;
      }
      // Rows 0 and GH - 1 are outline everywhere.
      int fewest = 64;
      for (int y0 = 1; y0 + 8 <= H - 1; ++y0)
        for (int x0 = 0; x0 + 8 <= W; ++x0) fewest = std::min(fewest, count(x0, y0, 8));
      EXPECT_GE(fewest, 3) << "fewest";
    }
  }
  // Where the snow is gone, and on the outline around it, no mark shows.
  std::fill(g.run.job.grid.kind.begin(), g.run.job.grid.kind.end(), game::GOLD);
  std::fill(g.run.job.grid.snow.begin(), g.run.job.grid.snow.end(), g.run.job.grid.depth);
  g._show_patterns(true);
  for (int gy = 2; gy < 8; ++gy) {
    for (int gx = 2; gx < 8; ++gx) g.run.job.grid.snow[size_t(gy * W + gx)] = 0;
  }
  EXPECT_EQ(g._cell_color(4 * W + 4), Game::CLEAR);
  EXPECT_EQ(g._cell_color(4 * W + 1), crude::INK);
}

// Switching patterns repaints the whole picture once; after that it changes
// cell by cell as before, and switching back gives the picture without them.
TEST(SnowImage, SwitchingPatternsRepaintsOnceThenCellByCell) {
  TestGame t;
  Game& g = *t.game;
  t.frames(1);
  const auto without = g.img.pixels;
  const uint64_t gen = g.tex.generation;
  g._show_patterns(true);
  EXPECT_EQ(g.tex.generation, gen + 1);
  EXPECT_TRUE(g.tex.changed_all);
  EXPECT_NE(g.img.pixels, without);
  g._show_patterns(true);
  EXPECT_EQ(g.tex.generation, gen + 1);
  const int i = _find_cell(g.run, true);
  ASSERT_GE(i, 0);
  const int32_t units = g.run.job.grid.snow[size_t(i)];
  g.run.job.grid.snow[size_t(i)] = 0;
  g._paint_around(i);
  g._upload();
  EXPECT_FALSE(g.tex.changed_all);
  EXPECT_LE(g.tex.changed.size(), 5u);
  g.run.job.grid.snow[size_t(i)] = units;
  g._paint_around(i);
  g._show_patterns(false);
  EXPECT_EQ(g.img.pixels, without);
}

// The screen's copy takes only the cells whose picture changed and lists
// them for the presenter; a full repaint says that everything changed.
TEST(SnowImage, UploadCopiesAndListsThePaintedCells) {
  TestGame t;
  Game& g = *t.game;
  std::fill(g.run.job.grid.snow.begin(), g.run.job.grid.snow.end(), g.run.job.grid.depth);
  g._repaint_all();
  EXPECT_TRUE(g.tex.changed_all);
  EXPECT_EQ(g.tex.pixels, g.img.pixels);
  const int i = 200 * game::GW + 90;
  g.run.job.grid.snow[i] = 0;
  g._paint_around(i);
  g._paint(i);  // painted twice, listed once
  g.run.job.grid.snow[i + 2 * game::GW] -= 1;
  g._paint(i + 2 * game::GW);  // thinner, but still full white: nothing to show
  EXPECT_TRUE(g.dirty);
  g._upload();
  EXPECT_FALSE(g.tex.changed_all);
  std::vector<uint32_t> listed = g.tex.changed;
  std::sort(listed.begin(), listed.end());
  const std::vector<uint32_t> around = {uint32_t(i - game::GW), uint32_t(i - 1), uint32_t(i),
                                        uint32_t(i + 1), uint32_t(i + game::GW)};
  EXPECT_EQ(listed, around);
  EXPECT_EQ(g.tex.pixels, g.img.pixels);
  // A scrub wide enough to change a good part of the picture is not listed.
  ASSERT_GT(g.run.job.grid.mountain.size(), size_t(game::GW * game::GH / 8));
  for (int k : g.run.job.grid.mountain) {
    g.run.job.grid.snow[k] = 0;
    g._paint(k);
  }
  g._upload();
  EXPECT_TRUE(g.tex.changed_all);
  EXPECT_EQ(g.tex.pixels, g.img.pixels);
  g.run.job.grid.snow[i] = g.run.job.grid.depth;
  g._paint(i);
  g._upload();
  EXPECT_EQ(g.tex.changed, std::vector<uint32_t>{uint32_t(i)});
}

TEST(SnowImage, UploadHappensOncePerFrame) {
  TestGame t;
  Game& g = *t.game;
  const uint64_t gen = g.tex.generation;
  const int i = 200 * game::GW + 90;
  for (int k = 0; k < 5; ++k) {
    g.run.job.grid.snow[i + k] = 0;
    g._paint_around(i + k);
  }
  EXPECT_EQ(g.tex.generation, gen);
  t.frames(1);
  EXPECT_EQ(g.tex.generation, gen + 1);
  EXPECT_FALSE(g.dirty);
  t.frames(1);
  EXPECT_EQ(g.tex.generation, gen + 1);
}
