// The buckets of a board's times; see board_histogram.h.
#include "server/board_histogram.h"

#include <climits>
#include <iterator>

namespace server {
namespace {

// Widths that read well on a chart's axis, in tenths of a second.
constexpr int64_t S = 10, MIN = 60 * S, H = 60 * MIN, D = 24 * H;
constexpr int64_t STEPS[] = {1 * S,   2 * S,   5 * S,    10 * S,   15 * S,   30 * S, 1 * MIN,
                             2 * MIN, 5 * MIN, 10 * MIN, 15 * MIN, 30 * MIN, 1 * H,  2 * H,
                             3 * H,   6 * H,   12 * H,   1 * D,    2 * D,    7 * D,  14 * D,
                             30 * D,  61 * D,  122 * D,  183 * D,  366 * D};
constexpr int PERCENTILE = 95;

// How many rows are faster than this time.
size_t faster_than(const BoardRanks& ranks, int64_t tenths) {
  return ranks.before(BoardRanks::Key{tenths, INT64_MIN, 0});
}

}  // namespace

TimeHistogram time_histogram(const BoardRanks& ranks) {
  TimeHistogram h;
  h.total = int64_t(ranks.size());
  if (ranks.size() == 0) return h;
  const int64_t best = ranks.tenths_at(0);
  const int64_t high = ranks.tenths_at((ranks.size() - 1) * PERCENTILE / 100);
  constexpr int BOUNDED = HISTOGRAM_BUCKETS - 1;
  int64_t step = STEPS[std::size(STEPS) - 1], from = best / step * step;
  for (const int64_t s : STEPS) {
    if (best / s * s + BOUNDED * s > high) {
      step = s;
      from = best / s * s;
      break;
    }
  }
  size_t below = faster_than(ranks, from);  // 0: the first bound is at or under the best
  for (int i = 0; i < HISTOGRAM_BUCKETS; ++i) {
    TimeBucket b;
    b.from_tenths = from + i * step;
    size_t upto = ranks.size();
    if (i < BOUNDED) {
      b.to_tenths = b.from_tenths + step;
      upto = faster_than(ranks, b.to_tenths);
    }
    b.count = int64_t(upto - below);
    below = upto;
    h.buckets.push_back(b);
  }
  return h;
}

}  // namespace server
