// Snow coming back: the snowfall rate and where a tick may land, discs of
// snow and frozen puddles, and the avalanche from the stress on the summit
// through the warning to the ball that rolls down and buries the slope.
#include "sim/snowfall.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "sim/grid.h"
#include "sim/jobs.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

constexpr Vec2 MID{360, 900};      // deep inside the first job's mountain
constexpr double DT = 1.0 / 64.0;  // exact in binary, so timers land on whole frames

int cell_at(Vec2 p) {
  return int(p.y / game::CELL) * game::GW + int(p.x / game::CELL);
}

bool is_mountain_cell(const Game& g, int i) {
  const double y = (i / game::GW + 0.5) * game::CELL;
  return y < game::PLAY_BOTTOM && y >= g.run.job.grid.surface[size_t(i % game::GW)];
}

bool in_disc(Vec2 p, double r, int i) {
  const int dx = i % game::GW - int(p.x / 4), dy = i / game::GW - int(p.y / 4);
  return dx * dx + dy * dy <= (r / 4) * (r / 4);
}

// The pixel of cell i shows what the cell's state asks for now.
bool painted_fresh(Game& g, int i) {
  const uint32_t shown = g.img.pixels[size_t(i)];
  g._paint(i);
  return g.img.pixels[size_t(i)] == shown;
}

void clear_all(Game& g) {
  std::fill(g.run.job.grid.snow.begin(), g.run.job.grid.snow.end(), 0);
  g.run.job.grid.snow_left = 0;
  g._repaint_all();
  g.dirty = false;
}

int plays(const TestGame& t, const std::string& sound) {
  const int id = t.game->players.at(sound);
  return int(std::count(t.tp.audio.played.begin(), t.tp.audio.played.end(), id));
}

}  // namespace

TEST(SnowfallRate, FollowsJobTimeBribesGlobeAndWeather) {
  struct Case {
    const char* name;
    double job_time;
    int bribes;
    int globe;
    Weather weather;
    double ticks_per_s;
  };
  const Case cases[] = {
      {"job start", 0, 0, 0, Weather::Calm, 25.0},
      {"after 200 s", 300, 0, 0, Weather::Calm, 50.0},
      {"one bribe", 0, 1, 0, Weather::Calm, 15.625},
      {"two bribes", 0, 2, 0, Weather::Calm, 25.0 / 2.2},
      {"globe 1", 0, 0, 1, Weather::Calm, 35.0},
      {"blizzard", 0, 0, 0, Weather::Blizzard, 100.0},
      {"sunny", 0, 0, 0, Weather::Sunny, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestGame t;
    Game& g = *t.game;
    ASSERT_EQ(_job(g.run).snowfall, 25.0);
    g.run.job.job_time = c.job_time;
    g.run.progress.bribes = c.bribes;
    g.run.career.globe = c.globe;
    g.run.progress.weather = c.weather;
    g.run.carry.weather_t = 100.0;
    g.run.carry.fall_accum = 0.25;
    const double dt = 1.0 / 512.0;
    t.frames(1, dt);
    // One frame owes rate × delta ticks (below one here), on top of the carried fraction.
    EXPECT_NEAR(g.run.carry.fall_accum - 0.25, c.ticks_per_s * dt,
                c.ticks_per_s * dt * 1e-3 + 1e-12);
  }
}

TEST(SnowfallTick, LandsOnlyNextToSnowAndNeverPastFull) {
  struct Case {
    const char* name;
    int depth;
    int units;  // in the picked cell
    bool snowy_neighbor;
    int added;
  };
  const Case cases[] = {
      {"bare among bare", 50, 0, false, 0},
      {"bare next to snow", 50, 0, true, 8},
      {"full", 50, 50, true, 0},
      {"three short of full", 50, 47, true, 3},
      {"part full, bare around", 50, 10, false, 8},
      {"shallow job, bare next to snow", 5, 0, true, 1},
      {"shallow job, part full", 5, 2, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestGame t;
    Game& g = *t.game;
    g.run.job.grid.depth = c.depth;
    const int i = cell_at(MID);
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) g.run.job.grid.snow[size_t(i + dy * game::GW + dx)] = 0;
    }
    if (c.snowy_neighbor) {
      // The left neighbour with snow all round it but for the picked cell.
      for (int j : {i - 1, i - 2, i - 1 - game::GW, i - 1 + game::GW})
        g.run.job.grid.snow[size_t(j)] = c.depth;
    }
    g.run.job.grid.snow[size_t(i)] = c.units;
    g.run.job.grid.kind[size_t(i)] = game::GOLD;
    for (int dy = -2; dy <= 2; ++dy) {
      for (int dx = -2; dx <= 2; ++dx) g._paint_around(i + dy * game::GW + dx);
    }
    g.run.job.grid.mountain = {i};  // every tick picks this cell
    g.dirty = false;
    const int64_t left = g.run.job.grid.snow_left;
    const int u_add = g.run.carry.u_add;

    game::_snowfall_tick(g.run, g.world);
    g._apply_effects();
    EXPECT_EQ(g.run.job.grid.snow[size_t(i)], c.units + c.added);
    EXPECT_EQ(g.run.job.grid.snow_left - left, c.added);
    EXPECT_EQ(g.run.carry.u_add - u_add, c.added);
    EXPECT_EQ(g.dirty, c.added > 0);
    EXPECT_EQ(g.run.job.grid.kind[size_t(i)], game::GOLD) << "fallen snow keeps the cell's kind";
    for (int j : {i, i - 1, i + 1, i - game::GW, i + game::GW})
      EXPECT_TRUE(painted_fresh(g, j)) << j;
  }
}

TEST(SnowfallTick, TakesOneDrawPerTickLostOrNot) {
  TestGame t;
  Game& g = *t.game;
  for (int i : g.run.job.grid.mountain) g.run.job.grid.snow[size_t(i)] = g.run.job.grid.depth - 1;
  for (int k = 0; k < 50; ++k) {
    platform::Rng ahead = g.run.rand;
    const int i = g.run.job.grid.mountain[ahead.below(uint32_t(g.run.job.grid.mountain.size()))];
    game::_snowfall_tick(g.run, g.world);
    g._apply_effects();
    EXPECT_EQ(g.run.job.grid.snow[size_t(i)], g.run.job.grid.depth);
    EXPECT_EQ(g.run.rand.next_u64(), ahead.next_u64());
  }
  // A tick on a full cell is lost, yet it drew its cell all the same.
  for (int i : g.run.job.grid.mountain) g.run.job.grid.snow[size_t(i)] = g.run.job.grid.depth;
  platform::Rng ahead = g.run.rand;
  ahead.next_u32();
  game::_snowfall_tick(g.run, g.world);
  g._apply_effects();
  EXPECT_EQ(g.run.rand.next_u64(), ahead.next_u64());
}

TEST(AddCircle, FillsOnlyMountainCellsInTheDiscUpToDepth) {
  TestGame t;
  Game& g = *t.game;
  struct Case {
    const char* name;
    Vec2 centre;
  };
  const Case cases[] = {
      {"over the summit", {g.run.job.grid.peak_x, g.run.job.grid.top_y}},
      {"on the ground line", {360, 1066}},
      {"off the left edge", {-10, g.run.job.grid.surface[0]}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    clear_all(g);
    const std::vector<SnowKind> kinds = g.run.job.grid.kind;
    const int u_add = g.run.carry.u_add;
    const int n = game::_add_circle(g.run, g.world, c.centre, 40.0, 7);
    g._apply_effects();
    int64_t sum = 0, expect = 0;
    for (int i = 0; i < game::GW * game::GH; ++i) {
      sum += g.run.job.grid.snow[size_t(i)];
      const bool lands = is_mountain_cell(g, i) && in_disc(c.centre, 40.0, i);
      if (lands) expect += 7;
      EXPECT_EQ(g.run.job.grid.snow[size_t(i)], lands ? 7 : 0) << i;
      if (std::abs(i % game::GW - int(c.centre.x / 4)) <= 12 &&
          std::abs(i / game::GW - int(c.centre.y / 4)) <= 12) {
        EXPECT_TRUE(painted_fresh(g, i)) << i;
      }
    }
    EXPECT_GT(n, 0);
    EXPECT_EQ(n, expect);
    EXPECT_EQ(sum, n);
    EXPECT_EQ(g.run.job.grid.snow_left, n);
    EXPECT_EQ(g.run.carry.u_add - u_add, n);
    EXPECT_TRUE(g.dirty);
    EXPECT_EQ(g.run.job.grid.kind, kinds) << "kinds never change";
  }
  // Snow stops at the job's depth; a disc already full adds nothing.
  clear_all(g);
  g.run.job.grid.snow[size_t(cell_at(MID))] = g.run.job.grid.depth - 3;
  g.run.job.grid.snow_left = g.run.job.grid.depth - 3;
  game::_add_circle(g.run, g.world, MID, 4.0, 2);
  g._apply_effects();
  EXPECT_EQ(g.run.job.grid.snow[size_t(cell_at(MID))], g.run.job.grid.depth - 1);
  game::_add_circle(g.run, g.world, MID, 20.0, 1000);
  g._apply_effects();
  EXPECT_EQ(g.run.job.grid.snow[size_t(cell_at(MID))], g.run.job.grid.depth);
  g.dirty = false;
  const int64_t left = g.run.job.grid.snow_left;
  EXPECT_EQ(game::_add_circle(g.run, g.world, MID, 20.0, 5), 0);
  g._apply_effects();
  EXPECT_FALSE(g.dirty);
  EXPECT_EQ(g.run.job.grid.snow_left, left);
}

TEST(FreezePuddle, IcesBareCellsOnlyAtAThirdOfTheDepth) {
  struct Case {
    int depth;
    int ice;
  };
  for (const Case c : {Case{50, 16}, Case{5, 1}, Case{2, 1}}) {
    SCOPED_TRACE(c.depth);
    TestGame t;
    Game& g = *t.game;
    g.run.job.grid.depth = c.depth;
    const int mid = cell_at(MID);
    for (int dy = -6; dy <= 6; ++dy) {
      for (int dx = -6; dx <= 6; ++dx) {
        const int i = mid + dy * game::GW + dx;
        // The row through the centre keeps plain snow on its left half.
        const bool keep = dy == 0 && dx < 0;
        g.run.job.grid.snow[size_t(i)] = keep ? c.depth : 0;
        g.run.job.grid.kind[size_t(i)] = SnowKind::PLAIN;
      }
    }
    for (int dy = -7; dy <= 7; ++dy) {
      for (int dx = -7; dx <= 7; ++dx) g._paint(mid + dy * game::GW + dx);
    }
    const int64_t left = g.run.job.grid.snow_left;
    const int u_add = g.run.carry.u_add;
    const int n = game::_freeze_puddle(g.run, g.world, MID, 18.0);
    g._apply_effects();
    int frozen = 0;
    for (int dy = -6; dy <= 6; ++dy) {
      for (int dx = -6; dx <= 6; ++dx) {
        const int i = mid + dy * game::GW + dx;
        const bool kept = dy == 0 && dx < 0;
        const bool freezes = !kept && in_disc(MID, 18.0, i);
        frozen += freezes;
        EXPECT_EQ(g.run.job.grid.snow[size_t(i)], kept ? c.depth : (freezes ? c.ice : 0))
            << dx << "," << dy;
        EXPECT_EQ(g.run.job.grid.kind[size_t(i)], freezes ? game::ICE : SnowKind::PLAIN)
            << dx << "," << dy;
        EXPECT_TRUE(painted_fresh(g, i));
      }
    }
    EXPECT_EQ(frozen, 69 - 4);  // a disc of radius 4.5 cells minus the kept cells in it
    EXPECT_EQ(n, frozen * c.ice);
    EXPECT_EQ(g.run.job.grid.snow_left - left, n);
    EXPECT_EQ(g.run.carry.u_add - u_add, n);
    // Now the disc is all snow: nothing more freezes.
    g.dirty = false;
    EXPECT_EQ(game::_freeze_puddle(g.run, g.world, MID, 18.0), 0);
    g._apply_effects();
    EXPECT_FALSE(g.dirty);
  }
}

TEST(Avalanche, StartsOnlyWhenQuietStressedAndCooledDown) {
  struct Case {
    const char* name;
    double stress;
    double cd;
    bool ball;
    double warn;
    bool starts;
  };
  const Case cases[] = {
      {"at the threshold", 220.0, 0.0, false, 0.0, true},
      {"cooldown runs out this frame", 300.0, DT, false, 0.0, true},
      {"just below the threshold", 219.99, -5.0, false, 0.0, false},
      {"still cooling down", 300.0, 1.0, false, 0.0, false},
      {"a ball is rolling", 300.0, -5.0, true, 0.0, false},
      {"a warning is running", 300.0, -5.0, false, 0.5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestGame t;
    Game& g = *t.game;
    t.tp.device.mobile = true;
    g.toast_queue.clear();
    t.tp.audio.played.clear();
    g.run.job.stress = c.stress;
    g.run.job.aval_cd = c.cd;
    g.run.job.aval_warn = c.warn;
    if (c.ball) g.run.job.ball = AvalancheBall{{300, 600}, 1.0, 30.0};
    game::_update_avalanche(g.run, g.world, DT);
    g._apply_effects();
    EXPECT_DOUBLE_EQ(g.run.job.aval_cd, c.cd - DT);
    EXPECT_EQ(g.run.job.aval_warn > 1.5, c.starts);
    EXPECT_EQ(plays(t, "rumble"), c.starts ? 1 : 0);
    EXPECT_EQ(t.tp.device.pulses, c.starts ? std::vector<int>{300} : std::vector<int>{});
    EXPECT_EQ(g.toast_queue, c.starts
                                 ? std::vector<std::string>{"Uh oh. You scrubbed the top too hard."}
                                 : std::vector<std::string>{});
    if (c.starts || c.warn > 0) {
      EXPECT_GE(g.shake, 0.15);
    }
  }
}

TEST(Avalanche, WarnsLaunchesAndCoolsDownFromTheLaunch) {
  TestGame t;
  Game& g = *t.game;
  t.tp.device.mobile = true;
  g.run.progress.job_idx = 1;
  g.run.job.stress = 300.0;  // reached long before the cooldown ran out
  int frame = 0;
  while (g.run.job.aval_warn <= 0.0 && frame < 5000) {
    game::_update_avalanche(g.run, g.world, DT);
    g._apply_effects();
    ++frame;
  }
  EXPECT_EQ(frame, 25 * 64) << "the warning starts 25 s into the job";
  while (!g.run.job.ball && frame < 5000) {
    game::_update_avalanche(g.run, g.world, DT);
    g._apply_effects();
    ++frame;
  }
  EXPECT_EQ(frame, 25 * 64 + 102) << "the ball starts 1.6 s later (102.4 frames)";
  ASSERT_TRUE(g.run.job.ball);
  EXPECT_EQ(g.run.carry.avalanches, 1);
  EXPECT_EQ(g.run.job.stress, 0.0);
  EXPECT_DOUBLE_EQ(g.run.job.aval_cd, 45.0);
  EXPECT_EQ(t.tp.device.pulses, (std::vector<int>{300, 250}));
  // It has rolled in its first frame already.
  EXPECT_DOUBLE_EQ(g.run.job.ball->r, 24.0 + 16.0 * DT);
  EXPECT_DOUBLE_EQ(g.run.job.ball->pos.x, g.run.job.grid.peak_x + g.run.job.ball->dir * 300.0 * DT);

  // Stressed again at once: the next warning waits for 45 s after the launch.
  g.run.job.stress = 300.0;
  const int launch = frame;
  while (g.run.job.aval_warn <= 0.0 && frame < 10000) {
    game::_update_avalanche(g.run, g.world, DT);
    g._apply_effects();
    ++frame;
  }
  EXPECT_EQ(frame - launch, 45 * 64);
  EXPECT_EQ(g.run.carry.avalanches, 1);
}

TEST(Avalanche, RollsDownTheLongerFlankUnlessReversed) {
  // Each peak position is tried on many seeds, so both the plain and the
  // reversed direction come up; one draw at the launch decides.
  for (double peak : {358.0, 360.0, 361.0, 500.0}) {
    int reversed = 0;
    for (uint64_t seed = 0; seed < 24; ++seed) {
      SCOPED_TRACE(testing::Message() << "peak " << peak << " seed " << seed);
      TestGame t;
      Game& g = *t.game;
      g.run.job.grid.peak_x = peak;
      g.run.job.aval_warn = DT / 2;
      g.run.rand.seed(seed);
      platform::Rng ahead = g.run.rand;
      const bool reverse = ahead.next_double() < 0.3;
      reversed += reverse;
      game::_update_avalanche(g.run, g.world, DT);
      g._apply_effects();
      ASSERT_TRUE(g.run.job.ball);
      const double plain = peak > 360.0 ? -1.0 : 1.0;
      EXPECT_EQ(g.run.job.ball->dir, reverse ? -plain : plain);
      EXPECT_EQ(g.run.rand.next_u64(), ahead.next_u64());
    }
    EXPECT_GT(reversed, 0);
    EXPECT_LT(reversed, 24);
  }
}

TEST(Avalanche, BallGrowsRidesTheSurfaceAndLeavesTheField) {
  struct Case {
    double x;
    double dir;
    int frames_to_leave;
  };
  // 300 px/s at 64 frames a second is 4.6875 px per frame.
  for (const Case c : {Case{358, 1, 99}, Case{358, -1, 98}, Case{-90, 1, 195}}) {
    SCOPED_TRACE(testing::Message() << c.x << " dir " << c.dir);
    TestGame t;
    Game& g = *t.game;
    g.run.job.ball = AvalancheBall{{c.x, _surface_at(g.run, c.x) - 13.2}, c.dir, 24.0};
    int frame = 0;
    while (g.run.job.ball && frame < 1000) {
      g.shake = 0.0;
      game::_update_avalanche(g.run, g.world, DT);
      g._apply_effects();
      ++frame;
      EXPECT_GE(g.shake, 0.12);
      if (!g.run.job.ball) break;
      const double r = std::min(24.0 + 16.0 * DT * frame, 70.0);
      EXPECT_DOUBLE_EQ(g.run.job.ball->r, r) << frame;
      EXPECT_DOUBLE_EQ(g.run.job.ball->pos.x, c.x + c.dir * 4.6875 * frame) << frame;
      EXPECT_DOUBLE_EQ(g.run.job.ball->pos.y, _surface_at(g.run, g.run.job.ball->pos.x) - 0.55 * r)
          << frame;
      if (frame == 128) {
        EXPECT_EQ(g.run.job.ball->r, 56.0) << "after 2 s";
      }
      if (frame >= 184) {
        EXPECT_EQ(g.run.job.ball->r, 70.0) << "from 2.875 s on";
      }
    }
    EXPECT_EQ(frame, c.frames_to_leave);
  }
}

TEST(Avalanche, BallBuriesTheScrubbedSlopeInItsPath) {
  TestGame t;
  Game& g = *t.game;
  // Scrub the whole right flank bare.
  const int gx0 = int((g.run.job.grid.peak_x + 60) / 4),
            gx1 = int((g.run.job.grid.peak_x + 240) / 4);
  for (int i : g.run.job.grid.mountain) {
    if (i % game::GW >= gx0 - 20) g.run.job.grid.snow[size_t(i)] = 0;
  }
  int64_t total = 0;
  for (int v : g.run.job.grid.snow) total += v;
  g.run.job.grid.snow_left = total;
  const int u_add = g.run.carry.u_add;
  g.run.job.ball = AvalancheBall{{g.run.job.grid.peak_x, g.run.job.grid.top_y - 20}, 1.0, 24.0};
  while (g.run.job.ball) game::_update_avalanche(g.run, g.world, DT);
  g._apply_effects();

  int64_t after = 0;
  for (int i = 0; i < game::GW * game::GH; ++i) {
    after += g.run.job.grid.snow[size_t(i)];
    ASSERT_LE(g.run.job.grid.snow[size_t(i)], g.run.job.grid.depth);
    if (g.run.job.grid.snow[size_t(i)] > 0) {
      ASSERT_TRUE(is_mountain_cell(g, i)) << i;
    }
  }
  EXPECT_EQ(after - total, g.run.carry.u_add - u_add);
  EXPECT_EQ(g.run.job.grid.snow_left, after);
  // The top cell of every column it passed over lies under snow again.
  for (int gx = gx0; gx <= gx1; ++gx) {
    const int gy = int(std::ceil(g.run.job.grid.surface[size_t(gx)] / 4 - 0.5));
    EXPECT_GT(g.run.job.grid.snow[size_t(gy * game::GW + gx)], 0) << gx;
  }
}

TEST(Avalanche, StandsStillDuringACallAndVanishesWithTheJob) {
  TestGame t;
  Game& g = *t.game;
  g.run.job.ball = AvalancheBall{{300, 600}, 1.0, 30.0};
  g.run.job.aval_warn = 1.0;
  g.run.job.aval_cd = 12.0;
  g.run.progress.on_call = 10.0;
  t.frames(30);
  EXPECT_EQ(g.run.job.ball->pos, (Vec2{300, 600}));
  EXPECT_EQ(g.run.job.aval_warn, 1.0);
  EXPECT_EQ(g.run.job.aval_cd, 12.0);
  g.run.progress.on_call = 0.0;
  g._finish_job();
  EXPECT_FALSE(g.run.job.ball);
  EXPECT_LE(g.run.job.aval_warn, 0.0);
}
