// Money as the rules reckon it, from a run alone: prices, the combo and storm factors, the
// pay, the call's tip, the share of the job done, and the rate meters.
#include "sim/money.h"

#include <gtest/gtest.h>

#include <cmath>

#include "sim/daily.h"
#include "sim/run.h"

TEST(MoneyPrices, KyleBribeRankAndRepair) {
  game::Run run;
  game::_start_job(run);
  const double kyle[] = {20, 32, 51.2, 81.92, 131.072};
  const double bribe[] = {60, 150, 375, 937.5, 2343.75};
  for (int n = 0; n < 5; ++n) {
    run.progress.kyles = run.progress.bribes = n;
    EXPECT_NEAR(_kyle_price(run), kyle[n], 1e-9) << n;
    EXPECT_NEAR(_bribe_price(run), bribe[n], 1e-9) << n;
  }
  run.progress.kyles = 39;
  EXPECT_NEAR(_kyle_price(run), 20 * std::pow(1.6, 39), 1.0);
  EXPECT_GT(_kyle_price(run), 1.8e9);

  const double rank[2][4] = {{600, 8000, 80000, 500000}, {960, 12800, 128000, 800000}};
  for (int globe = 0; globe < 2; ++globe) {
    run.career.globe = globe;
    for (int r = 0; r < 4; ++r) {
      run.progress.kyle_rank = r;
      EXPECT_NEAR(_rank_price(run), rank[globe][r], 1e-6) << globe << " " << r;
    }
    run.progress.kyle_rank = 4;
    EXPECT_TRUE(std::isinf(_rank_price(run)));
  }

  const double repair[] = {3.00, 9.41, 39.02, 150.00, 581.82, 2258.06, 8695.65, 42105.26};
  for (int tool = 1; tool <= 8; ++tool) {
    run.progress.tool_idx = tool;
    EXPECT_NEAR(_repair_price(run), repair[tool - 1], 0.005) << tool;
  }
}

TEST(MoneyFactors, ComboStormPayTipAndPercent) {
  game::Run run;
  game::_start_job(run);
  const double combo[][2] = {{0, 1.0},  {3.99, 1.0}, {4, 1.5},  {8, 2.0},
                             {12, 2.5}, {16, 3.0},   {100, 3.0}};
  for (const auto& c : combo) {
    run.job.combo = c[0];
    EXPECT_DOUBLE_EQ(_combo_mult(run), c[1]) << c[0];
  }
  const double storm[][2] = {{0, 1.0}, {80, 1.4}, {200, 2.0}, {500, 2.0}};
  for (const auto& c : storm) {
    run.job.job_time = c[0];
    EXPECT_DOUBLE_EQ(_storm(run), c[1]) << c[0];
  }
  EXPECT_DOUBLE_EQ(_pay(run), 0.02);
  run.career.globe = 1;
  EXPECT_DOUBLE_EQ(_pay(run), 0.02 * 1.6);
  EXPECT_DOUBLE_EQ(_call_tip(run), double(run.job.grid.mountain.size()) * 0.032 * 0.02);
  EXPECT_DOUBLE_EQ(_pct(run, double(run.job.grid.snow_total) * 0.93), 100.0);
  EXPECT_DOUBLE_EQ(game::_tool_rate(0), 120.0 * 12 * 12);
  // Trowel held, so the Kyles use the teaspoon: radius 3 cells, 7 units a dig.
  run.career.globe = 0;
  run.progress.tool_idx = 1;
  EXPECT_NEAR(_kyle_dps(run), 0.0633, 5e-5);
  EXPECT_DOUBLE_EQ(game::_tool_rate(8) / game::_tool_rate(7),
                   (3600.0 * 220 * 220) / (1680.0 * 140 * 140));
}

TEST(MoneyRates, MetersMoveFortyPercentPerWindow) {
  game::Run run;
  game::_start_job(run);
  const double expect[] = {40, 64, 78.4};
  for (double e : expect) {
    run.carry.u_you = 50;  // a steady 100 units per second over each 0.5 s window
    run.carry.u_kyle = 25;
    _update_rates(run, 0.3);
    EXPECT_EQ(run.carry.u_you, 50) << "no update before 0.5 s";
    _update_rates(run, 0.2);
    EXPECT_NEAR(run.carry.r_you, e, 1e-9);
    EXPECT_NEAR(run.carry.r_kyle, e / 2, 1e-9);
    EXPECT_EQ(run.carry.u_you, 0);
    EXPECT_EQ(run.carry.rate_t, 0.0);
  }
  EXPECT_NEAR(run.carry.r_add, 0.0, 1e-12);
}
