// A committed record of a hand-played daily run replays to its committed
// clearing time, bit for bit, in every build that runs this test: release,
// AddressSanitizer with UBSan, g++ and clang++.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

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

TEST(GoldenReplay, SameRecordTwiceInOneProcessGivesTheSameTime) {
  const auto record = platform::base64_decode(GOLDEN_RECORD, MAX_RECORD_BYTES);
  ASSERT_TRUE(record.has_value());
  const DailyReplay a = replay_daily(GOLDEN_DATE, *record);
  const DailyReplay b = replay_daily(GOLDEN_DATE, *record);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(std::memcmp(&a.time, &b.time, sizeof a.time), 0);
}

}  // namespace
