// The check of a daily time against its run: the posted record is read for
// more input than any run can make, then replayed with the game's own code,
// headless, in a bounded pool of worker threads, and the time is taken only
// when the replay clears in the posted time (to the tenth of a second).
//
// The workers are kept for everyone: one address and one player have at most
// one replay waiting or running at a time, a post waits for a worker only so
// long, and a replay runs only so long; an address or player whose replay ran
// out of time waits a while before its next. A post that cannot be checked now
// is told to come back (503 or 429 with Retry-After), never refused.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/replay_verifier.h"

namespace server {

struct ReplayCheckConfig {
  bool allow_unverified = false;  // daily posts without their record are taken, unverified
  int workers = 2;                // replays at once
  int queue = 64;                 // replays waiting at most; beyond that a post comes back later
  double seconds = 5.0;           // longest one replay runs
  double wait_seconds = 6.0;      // longest a post waits for a worker
  double cool_down_seconds =
      60.0;  // wait after a replay that ran out of time, per address and player
};

class ReplayCheck final : public ReplayVerifier {
 public:
  explicit ReplayCheck(ReplayCheckConfig config);
  ~ReplayCheck() override;
  ReplayCheck(const ReplayCheck&) = delete;
  ReplayCheck& operator=(const ReplayCheck&) = delete;

  ReplayVerdict check(const ScorePost& post, const std::string& address) override;

 private:
  struct Job;
  using Clock = std::chrono::steady_clock;
  void work();
  // Under the lock: the seconds until this sender may have a replay, or 0 (and it is
  // marked as having one).
  int64_t admit(const std::string& address, const std::string& player, Clock::time_point now);
  void release(const std::string& address, const std::string& player, bool ran_out);

  ReplayCheckConfig cfg_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> jobs_;
  std::set<std::string> busy_;                     // "a:" addresses and "p:" players with a replay
  std::map<std::string, Clock::time_point> cool_;  // ... and those cooling down, until when
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// The public words for a record the replay refused: what is wrong, never the
// replay's own figures, which would tell a forger how close they came.
std::string refusal_text(const DailyReplay& r);

}  // namespace server
