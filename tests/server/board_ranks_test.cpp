// A board's compact ranks against the plain sorted list of each player's
// best that they stand for: many players (so the buckets split), few distinct
// times and post stamps (so ties are everywhere), rows replaced, kept only
// when better, and removed; with fingerprints narrowed until players share
// them, and with post stamps on both sides of where their halves meet.
#include "server/board_ranks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "platform/core/random.h"

using server::BoardRanks;
using Key = BoardRanks::Key;

namespace {

struct Plain {
  std::map<uint64_t, Key> by_player;
  std::vector<Key> sorted() const {
    std::vector<Key> v;
    for (const auto& [p, k] : by_player) v.push_back(k);
    std::sort(v.begin(), v.end());
    return v;
  }
};

void expect_same(const BoardRanks& ranks, const Plain& plain, platform::Rng& rng,
                 const std::vector<int64_t>& stamps) {
  const std::vector<Key> sorted = plain.sorted();
  ASSERT_EQ(ranks.size(), sorted.size());
  for (size_t i = 0; i < sorted.size(); i += 1 + rng.next_u32() % 97) {
    ASSERT_EQ(ranks.before(sorted[i]), i);
    ASSERT_EQ(ranks.find(sorted[i].player), sorted[i]);
    ASSERT_EQ(ranks.tenths_at(i), sorted[i].tenths);
  }
  // Places that no row holds, between and beyond them.
  for (int i = 0; i < 200; ++i) {
    const Key k{int64_t(rng.next_u32() % 60),
                stamps[rng.next_u32() % stamps.size()] - 1 + int64_t(rng.next_u32() % 3),
                uint64_t(rng.next_u32())};
    ASSERT_EQ(ranks.before(k),
              size_t(std::lower_bound(sorted.begin(), sorted.end(), k) - sorted.begin()));
  }
}

}  // namespace

// The post stamps a case draws from: a few small ones, or a few around the
// places where the high half of a stamp changes (negative ones too).
std::vector<int64_t> stamps_near(bool halves) {
  if (!halves) return {0, 1, 2, 3, 4, 5};
  constexpr int64_t HALF = int64_t(1) << 32;
  return {-HALF - 1, -1, 0, HALF - 1, HALF, 3 * HALF + 7, int64_t(1736000000) * 1000000};
}

struct Case {
  const char* name;
  int print_bits;
  bool halves;
};

class BoardRanksAgree : public ::testing::TestWithParam<Case> {};

INSTANTIATE_TEST_SUITE_P(BoardRanks, BoardRanksAgree,
                         ::testing::Values(Case{"whole_prints", 32, false},
                                           Case{"shared_prints", 6, false},
                                           Case{"stamps_across_halves", 32, true},
                                           Case{"shared_prints_across_halves", 6, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_P(BoardRanksAgree, WithTheSortedBestOfEachPlayer) {
  platform::Rng rng(2027);
  BoardRanks ranks(GetParam().print_bits);
  const std::vector<int64_t> stamps = stamps_near(GetParam().halves);
  const auto stamp = [&] { return stamps[rng.next_u32() % stamps.size()]; };
  Plain plain;
  // Player ids spread like real ones, and a run of small ones like a test's.
  const auto player = [&](uint32_t n) {
    return n % 2 ? (uint64_t(n) << 40) ^ 0x9e3779b97f4a7c15ULL : uint64_t(n);
  };
  for (uint32_t i = 0; i < 40000; ++i) {
    const Key k{int64_t(rng.next_u32() % 50), stamp(), player(i)};
    ranks.set(k);
    plain.by_player[k.player] = k;
  }
  expect_same(ranks, plain, rng, stamps);
  for (int step = 0; step < 30000; ++step) {
    const uint64_t p = player(rng.next_u32() % 42000);
    const Key k{int64_t(rng.next_u32() % 50), stamp(), p};
    const uint32_t what = rng.next_u32() % 4;
    if (what == 0) {
      EXPECT_EQ(ranks.erase(p), plain.by_player.erase(p) == 1);
    } else if (what == 1) {
      ranks.set(k);
      plain.by_player[p] = k;
    } else {
      ranks.keep_best(k);
      const auto it = plain.by_player.find(p);
      if (it == plain.by_player.end() || k < it->second) plain.by_player[p] = k;
    }
    if (step % 5000 == 0) expect_same(ranks, plain, rng, stamps);
  }
  expect_same(ranks, plain, rng, stamps);
  EXPECT_FALSE(ranks.find(player(99999)));
  EXPECT_FALSE(ranks.erase(player(99999)));
  // Emptied, the ranks still take rows.
  for (const auto& [p, k] : Plain(plain).by_player) EXPECT_TRUE(ranks.erase(p));
  EXPECT_EQ(ranks.size(), 0u);
  EXPECT_EQ(ranks.set(Key{5, 5, 5}), 0u);
  EXPECT_EQ(ranks.before(Key{6, 0, 0}), 1u);
}

TEST(BoardRanks, HoldsAMillionPlayersInAboutThirtyBytesEach) {
  platform::Rng rng(7);
  BoardRanks ranks;
  constexpr size_t PLAYERS = 1000000;
  // Rows as the database hands them over (in board order), posted over a day.
  std::vector<Key> rows;
  rows.reserve(PLAYERS);
  for (size_t i = 0; i < PLAYERS; ++i)
    rows.push_back({int64_t(300 + rng.next_u32() % 6000),
                    int64_t(1736000000) * 1000000 + int64_t(i) * 86400,
                    (uint64_t(rng.next_u32()) << 32) | rng.next_u32()});
  std::sort(rows.begin(), rows.end());
  for (const Key& k : rows) ranks.set(k);
  EXPECT_EQ(ranks.size(), PLAYERS);
  EXPECT_LT(ranks.bytes(), PLAYERS * 29) << ranks.bytes() / PLAYERS << " bytes a player";
  EXPECT_EQ(ranks.before(rows[PLAYERS / 2]), PLAYERS / 2);
}
