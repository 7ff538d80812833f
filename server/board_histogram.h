// A board's times counted for a chart: about twelve buckets of one round width
// (a whole number of seconds, minutes, hours or days), the first holding the
// best time and the last open above; the step is the smallest that reaches the
// 95th percentile, so a few very slow rows do not squash the rest into one bar.
#pragma once

#include "server/board_ranks.h"
#include "server/store.h"

namespace server {

inline constexpr int HISTOGRAM_BUCKETS = 12;

// Read from the ranks alone (a few rank lookups); the counts add up to ranks.size().
TimeHistogram time_histogram(const BoardRanks& ranks);

}  // namespace server
