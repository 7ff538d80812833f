// The board order in memory against the plain sorted list it stands for,
// through many inserts and removals that split and empty its blocks.
#include "server/board_order.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/core/random.h"

using server::BoardOrder;

TEST(BoardOrder, AgreesWithASortedListThroughSplitsAndRemovals) {
  platform::Rng rng(12345);
  std::vector<server::RankKey> seed;
  for (int i = 0; i < 3000; ++i) {
    char id[17];
    std::snprintf(id, sizeof id, "%016x", i * 7919);
    seed.push_back({int64_t(rng.next_u32() % 500), i, id});
  }
  std::sort(seed.begin(), seed.end());
  BoardOrder order;
  order.assign(seed);
  std::vector<BoardOrder::Key> plain;
  for (const auto& k : seed) plain.push_back(BoardOrder::key_of(k));
  ASSERT_TRUE(std::is_sorted(plain.begin(), plain.end()));

  for (int step = 0; step < 20000; ++step) {
    const BoardOrder::Key k{int64_t(rng.next_u32() % 520), int64_t(rng.next_u32() % 4000),
                            uint64_t(rng.next_u32() % 64)};
    const auto it = std::lower_bound(plain.begin(), plain.end(), k);
    const bool there = it != plain.end() && *it == k;
    if (rng.next_u32() % 3 == 0 && !plain.empty()) {
      // Remove a key that is there, now and then one that is not.
      const BoardOrder::Key gone = there ? k : plain[rng.next_u32() % plain.size()];
      EXPECT_TRUE(order.erase(gone));
      plain.erase(std::lower_bound(plain.begin(), plain.end(), gone));
      EXPECT_FALSE(order.erase(gone));
    } else {
      EXPECT_EQ(order.insert(k), size_t(it - plain.begin()));
      if (!there) plain.insert(it, k);
    }
    ASSERT_EQ(order.size(), plain.size()) << "step " << step;
  }
  for (size_t i = 0; i < plain.size(); i += 37) EXPECT_EQ(order.before(plain[i]), i);
  EXPECT_EQ(order.before(BoardOrder::Key{1 << 20, 0, 0}), plain.size());
  // Removing everything leaves an order that still takes keys.
  for (const auto& k : std::vector<BoardOrder::Key>(plain)) EXPECT_TRUE(order.erase(k));
  EXPECT_EQ(order.size(), 0u);
  EXPECT_EQ(order.insert(BoardOrder::Key{5, 5, 5}), 0u);
  EXPECT_EQ(order.before(BoardOrder::Key{6, 0, 0}), 1u);
}

TEST(BoardOrder, PlayerIdsSortAsTheirText) {
  const auto key = [](const char* id) { return BoardOrder::key_of({10, 20, id}); };
  EXPECT_LT(key("00000000000000ff"), key("0000000000000100"));
  EXPECT_LT(key("7fffffffffffffff"), key("8000000000000000"));
  EXPECT_LT(key("effffffffffffff0"), key("ffffffffffffffff"));
}
