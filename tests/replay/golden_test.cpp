// A committed record of a hand-played daily run replays to its committed
// clearing time, bit for bit, in every build that runs this test: release,
// AddressSanitizer with UBSan, g++ and clang++.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "game/replay.h"
#include "platform/record/record.h"
#include "tests/replay/golden_record.inc"

namespace {

TEST(GoldenReplay, CommittedRecordReplaysToItsCommittedTime) {
  const auto record = platform::base64_decode(GOLDEN_RECORD, MAX_RECORD_BYTES);
  ASSERT_TRUE(record.has_value());
  const DailyReplay r = replay_daily(GOLDEN_DATE, *record);
  ASSERT_TRUE(r.cleared) << r.reason;
  uint64_t bits = 0;
  std::memcpy(&bits, &r.time, sizeof bits);
  EXPECT_EQ(bits, GOLDEN_TIME_BITS) << "cleared in " << r.time << " s";
}

// The score service replays on several threads at once; replays share nothing.
TEST(GoldenReplay, ReplaysAtOnceOnSeveralThreadsAllGiveTheTime) {
  const auto record = platform::base64_decode(GOLDEN_RECORD, MAX_RECORD_BYTES);
  ASSERT_TRUE(record.has_value());
  std::vector<DailyReplay> results(3);
  std::vector<std::thread> threads;
  for (auto& r : results)
    threads.emplace_back([&r, &record] { r = replay_daily(GOLDEN_DATE, *record); });
  for (auto& t : threads) t.join();
  for (const DailyReplay& r : results) {
    uint64_t bits = 0;
    std::memcpy(&bits, &r.time, sizeof bits);
    EXPECT_TRUE(r.cleared) << r.reason;
    EXPECT_EQ(bits, GOLDEN_TIME_BITS);
  }
}

TEST(GoldenReplay, ACancelledReplayStopsAndDoesNotClear) {
  const auto record = platform::base64_decode(GOLDEN_RECORD, MAX_RECORD_BYTES);
  ASSERT_TRUE(record.has_value());
  const std::atomic<bool> cancel{true};
  const DailyReplay r = replay_daily(GOLDEN_DATE, *record, &cancel);
  EXPECT_FALSE(r.cleared);
  EXPECT_EQ(r.frames, 0u);
}

}  // namespace
