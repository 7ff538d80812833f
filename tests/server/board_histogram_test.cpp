// A board's times in buckets for its chart: every row counted once, bounds of
// one round step in whole seconds, the first holding the best time, the 95th
// percentile inside the bounded ones and the last open above.
#include "server/board_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/core/random.h"

using server::BoardRanks;

namespace {

BoardRanks ranks_of(const std::vector<int64_t>& tenths) {
  BoardRanks ranks;
  for (size_t i = 0; i < tenths.size(); ++i)
    ranks.set(BoardRanks::Key{tenths[i], int64_t(i), uint64_t(i + 1)});
  return ranks;
}

std::vector<int64_t> spread(int64_t from, int64_t to, int n, uint64_t seed) {
  platform::Rng rng(seed);
  std::vector<int64_t> v;
  for (int i = 0; i < n; ++i) v.push_back(from + int64_t(rng.next_u32() % uint32_t(to - from)));
  return v;
}

// What every histogram holds, whatever the times.
void expect_well_formed(const server::TimeHistogram& h, std::vector<int64_t> tenths) {
  std::sort(tenths.begin(), tenths.end());
  ASSERT_EQ(h.total, int64_t(tenths.size()));
  if (tenths.empty()) {
    EXPECT_TRUE(h.buckets.empty());
    return;
  }
  ASSERT_EQ(h.buckets.size(), size_t(server::HISTOGRAM_BUCKETS));
  const int64_t step = h.buckets[0].to_tenths - h.buckets[0].from_tenths;
  EXPECT_EQ(step % 10, 0) << "whole seconds";
  EXPECT_EQ(h.buckets[0].from_tenths % step, 0) << "bounds on the step";
  EXPECT_LE(h.buckets[0].from_tenths, tenths.front());
  EXPECT_GT(h.buckets[0].to_tenths, tenths.front()) << "the best time is in the first bucket";
  int64_t sum = 0;
  for (size_t i = 0; i < h.buckets.size(); ++i) {
    const auto& b = h.buckets[i];
    if (i + 1 < h.buckets.size()) {
      EXPECT_EQ(b.to_tenths - b.from_tenths, step) << i;
      EXPECT_EQ(h.buckets[i + 1].from_tenths, b.to_tenths) << i;
    } else {
      EXPECT_EQ(b.to_tenths, -1) << "the last bucket is open above";
    }
    const int64_t upper = b.to_tenths < 0 ? INT64_MAX : b.to_tenths;
    const auto in = std::count_if(tenths.begin(), tenths.end(),
                                  [&](int64_t t) { return t >= b.from_tenths && t < upper; });
    EXPECT_EQ(b.count, in) << "bucket " << i;
    sum += b.count;
  }
  EXPECT_EQ(sum, h.total);
  const int64_t p95 = tenths[(tenths.size() - 1) * 95 / 100];
  EXPECT_LT(p95, h.buckets.back().from_tenths) << "the 95th percentile has a bar of its own";
}

}  // namespace

TEST(BoardHistogram, CountsEveryRowInRoundBuckets) {
  std::vector<int64_t> day = spread(598, 905, 2000, 1);         // a day of times near a minute
  for (int i = 0; i < 40; ++i) day.push_back(12000 + i * 997);  // and a few left running
  const struct {
    const char* what;
    std::vector<int64_t> tenths;
    int64_t first_from, step;  // 0: only the general shape is checked
  } cases[] = {
      {"nobody yet", {}, 0, 0},
      {"one player", {634}, 630, 10},
      {"everyone tied", std::vector<int64_t>(50, 634), 630, 10},
      {"a day of times with some left running", day, 550, 50},
      {"times of one second to a day", {10, 864000, 432000, 5000, 10}, 0, 0},
      {"globes of hours and days", spread(36000, 3 * 864000, 500, 2), 0, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const server::TimeHistogram h = server::time_histogram(ranks_of(c.tenths));
    expect_well_formed(h, c.tenths);
    if (c.step == 0) continue;
    EXPECT_EQ(h.buckets[0].from_tenths, c.first_from);
    EXPECT_EQ(h.buckets[0].to_tenths - h.buckets[0].from_tenths, c.step);
  }
}

// Rows replaced and removed leave groups of ties behind; the buckets count what is there.
TEST(BoardHistogram, FollowsRowsReplacedAndRemoved) {
  std::vector<int64_t> tenths = spread(600, 700, 300, 3);
  BoardRanks ranks = ranks_of(tenths);
  for (size_t i = 0; i < 100; ++i) ranks.erase(uint64_t(i + 1));
  for (size_t i = 100; i < 150; ++i)
    ranks.set(BoardRanks::Key{tenths[i] - 50, int64_t(1000 + i), uint64_t(i + 1)});
  std::vector<int64_t> now;
  for (size_t i = 100; i < tenths.size(); ++i) now.push_back(i < 150 ? tenths[i] - 50 : tenths[i]);
  expect_well_formed(server::time_histogram(ranks), now);
}
