// Fuzz target: a daily run's record, as the score service takes it from
// anyone. Whatever the bytes, the replay ends with a verdict (no crash, no
// hang, nothing leaked), a run that does not clear says why, and a run that
// clears does so within the time its frames can add up to.
#include <algorithm>

#include "fuzz/fuzz_game.h"
#include "game/replay.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzing::check;
  // Beyond a few kilobytes a record only adds frames, not new ways to read it; the cut keeps
  // each input quick to replay.
  const std::string_view raw = fuzzing::bytes_of(data, std::min<size_t>(size, 4096));
  const DailyReplay r = replay_daily("2025-01-03", pack_record(raw));
  if (r.cleared) {
    check(r.time > 0.0 && r.time <= double(r.frames) * 0.25, "a clear within its frames' time");
    check(r.reason.empty(), "a clear gives no reason");
  } else {
    check(!r.reason.empty(), "a run that does not clear says why");
  }
  return 0;
}
