// Replaying a recorded daily run: the game plays the run again from its record
// alone, headless, with no window, font, sound, disk or network, and tells
// whether it cleared and in what time. The score service calls it to check a
// posted time; the self-test calls it on its own record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// The largest record taken, compressed and once unpacked.
constexpr size_t MAX_RECORD_BYTES = 96 * 1024;
constexpr size_t MAX_RECORD_RAW = 16 * 1024 * 1024;
// The longest run a replay plays, in game seconds.
constexpr double MAX_REPLAY_SECONDS = 7200.0;

struct DailyReplay {
  bool cleared = false;
  double time = 0.0;    // the clearing time in seconds, when cleared
  uint64_t frames = 0;  // frames played
  std::string reason;   // why the run did not clear; empty when it did
};

// Plays the daily run of `date` from a compressed record. `cancel`, when
// given, is watched between frames: once it is true the replay stops and does
// not clear.
DailyReplay replay_daily(const std::string& date, std::string_view record,
                         const std::atomic<bool>* cancel = nullptr);

// The date a record says it was made on, without playing it.
std::optional<std::string> record_date(std::string_view record);

// A record's events unpacked, and packed again: for tools and tests that look
// into records or make damaged ones.
std::optional<std::string> unpack_record(std::string_view record);
std::string pack_record(std::string_view raw);
// One signed number of an unpacked record (zigzag LEB128): appended to `out`,
// or read at `pos`, which moves past it (empty when the bytes end or overflow).
void record_put_signed(std::string& out, int64_t v);
std::optional<int64_t> record_read_signed(std::string_view raw, size_t& pos);

// The self-test bot's daily run of `date`, played headless: its record and
// clearing time (time < 0 when it did not clear).
struct BotDaily {
  std::string record;
  double time = -1.0;
};
BotDaily play_bot_daily(const std::string& date);
