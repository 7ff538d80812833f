// The check of a daily time against its run: the posted record is replayed
// with the game's own code, headless, in a bounded pool of worker threads with
// a time limit per replay, and the time is taken only when the replay clears
// in the posted time (to the tenth of a second).
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/replay_verifier.h"

namespace server {

struct ReplayCheckConfig {
  bool require_replay = false;  // a daily post without its record is refused
  int workers = 2;              // replays at once
  int queue = 64;               // replays waiting at most; beyond that a post is refused
  double seconds = 10.0;        // longest a replay may take, waiting included
};

class ReplayCheck final : public ReplayVerifier {
 public:
  explicit ReplayCheck(ReplayCheckConfig config);
  ~ReplayCheck() override;
  ReplayCheck(const ReplayCheck&) = delete;
  ReplayCheck& operator=(const ReplayCheck&) = delete;

  ReplayVerdict check(const ScorePost& post) override;

 private:
  struct Job;
  void work();

  ReplayCheckConfig cfg_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::shared_ptr<Job>> jobs_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace server
