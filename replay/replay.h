// Replaying a recorded daily run: the rules play the run again from its record
// alone, without the shell (no window, font, sound, disk or network), and tell
// whether it cleared and in what time. The score service calls it to check a
// posted time; the self-test calls it on its own record.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/geom.h"

namespace game {
struct Run;
struct World;
}  // namespace game

// The largest record taken, compressed and once unpacked.
constexpr size_t MAX_RECORD_BYTES = 96 * 1024;
constexpr size_t MAX_RECORD_RAW = 16 * 1024 * 1024;
// The longest run a replay plays, in game seconds.
constexpr double MAX_REPLAY_SECONDS = 7200.0;

struct DailyReplay {
  bool cleared = false;
  double time = 0.0;          // the clearing time in seconds, when cleared
  uint64_t frames = 0;        // frames played
  std::string reason;         // why the run did not clear; empty when it did
  bool cancelled = false;     // stopped by the caller, not refused
  uint64_t inputs = 0;        // inputs fed to the game
  uint64_t hand_inputs = 0;   // inputs the hand limits looked at
  uint64_t hand_limited = 0;  // ... and cut short or dropped
};

// What a record may hold, whoever made it. A run's own rules bound what its
// inputs can do (the limits of a hand, sim/hand.cpp); these bound how many a record
// may carry, so the cost of replaying any record is known per game second. The
// game never records more: a frame carries at most 3 motions, 4 events for each
// press it takes (30 a second), a control press that acts (30 a second) and the
// bot's 3; at 250 frames a second that is under 1,700 a second.
constexpr int REC_MAX_EVENTS_PER_FRAME = 128;
constexpr double REC_MAX_EVENTS_PER_SECOND = 2000.0;
constexpr double REC_EVENTS_SPARE = 256.0;  // on top of the rate, for a run's first frames

// Why an unpacked record holds more input than any run records (empty when it
// does not). Reads the record once, without playing it.
std::string record_over_limits(std::string_view raw);

struct ReplayOptions {
  // Watched between frames and every few hundred inputs inside one: once true
  // the replay stops and does not clear.
  const std::atomic<bool>* cancel = nullptr;
  // The replay gives up once the run's clock passes this many seconds (a
  // record that has not cleared by the time it was posted with never will).
  double max_job_seconds = MAX_REPLAY_SECONDS;
};

// Plays the daily run of `date` from a compressed record.
DailyReplay replay_daily(const std::string& date, std::string_view record,
                         const ReplayOptions& options);
DailyReplay replay_daily(const std::string& date, std::string_view record,
                         const std::atomic<bool>* cancel = nullptr);
// The same for a record already unpacked (unpack_record), for a caller that
// has read it already.
DailyReplay replay_unpacked(const std::string& date, std::string_view raw,
                            const ReplayOptions& options);

// Plays a record's run frame by frame on a run and a world the caller owns: the service
// checks a posted time with it, and the game shows a run being watched with it, a few frames
// at a time. start() reads the header and starts the run of the date; each step() plays the
// inputs up to the next frame, that frame and the inputs made inside it, and says whether
// there is more to play. Once over, outcome() says whether the run cleared and in what time.
class ReplayPlayer {
 public:
  ReplayPlayer(game::Run& run, game::World& world);
  ~ReplayPlayer();
  ReplayPlayer(const ReplayPlayer&) = delete;
  ReplayPlayer& operator=(const ReplayPlayer&) = delete;

  // `raw` is an unpacked record, which must outlive the player. False (and the outcome
  // says why) when the record cannot be played for this date.
  bool start(const std::string& date, std::string_view raw, const ReplayOptions& options = {});
  // False once the run is over: cleared, refused or cancelled.
  bool step();
  bool over() const { return over_; }
  const DailyReplay& outcome() const { return out_; }
  // Game seconds of the record played so far.
  double played() const { return played_; }
  // Where the record's pointer was last, in scene coordinates.
  platform::Vec2 pointer() const;
  // With effects kept, what the rules ask of the world stays in its queue for the caller to
  // apply after each step; otherwise it goes nowhere.
  bool keep_effects = false;

 private:
  struct State;
  std::unique_ptr<State> s_;
  game::Run& run_;
  game::World& w_;
  DailyReplay out_;
  bool over_ = true;
  double played_ = 0.0;
  bool end(DailyReplay r);
};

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
