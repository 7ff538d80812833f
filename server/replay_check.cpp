// The replay check of daily posts; see replay_check.h.
#include "server/replay_check.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <future>

#include "game/replay.h"
#include "platform/record/record.h"

namespace server {

namespace {

constexpr const char* DAILY_PREFIX = "daily:";

std::string tenths_text(int64_t tenths) {
  char out[32];
  std::snprintf(out, sizeof out, "%lld.%lld", static_cast<long long>(tenths / 10),
                static_cast<long long>(tenths % 10));
  return out;
}

ReplayVerdict refused(std::string reason) {
  ReplayVerdict v;
  v.accepted = false;
  v.reason = std::move(reason);
  return v;
}

}  // namespace

struct ReplayCheck::Job {
  std::string date;
  std::string record;
  std::atomic<bool> cancel{false};
  std::promise<DailyReplay> done;
};

ReplayCheck::ReplayCheck(ReplayCheckConfig config) : cfg_(config) {
  const int n = std::max(cfg_.workers, 1);
  for (int i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
}

ReplayCheck::~ReplayCheck() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    for (auto& job : jobs_) job->cancel = true;
  }
  wake_.notify_all();
  for (auto& t : threads_) t.join();
}

void ReplayCheck::work() {
  while (true) {
    std::shared_ptr<Job> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    DailyReplay r;
    if (job->cancel) {
      r.reason = "the replay ran out of time";
    } else {
      r = replay_daily(job->date, job->record, &job->cancel);
    }
    job->done.set_value(std::move(r));
  }
}

ReplayVerdict ReplayCheck::check(const ScorePost& post) {
  const std::string& board = post.row.board;
  // Only a daily run is a run of its own that a record can show.
  if (board.rfind(DAILY_PREFIX, 0) != 0) return ReplayVerdict{};
  if (!post.replay) {
    if (cfg_.require_replay) return refused("a daily time needs the replay of its run");
    return ReplayVerdict{};
  }
  // Four characters of base64 carry three bytes; a longer text cannot be a record we take.
  if (post.replay->size() > (MAX_RECORD_BYTES + 2) / 3 * 4)
    return refused("the replay is too large");
  auto record = platform::base64_decode(*post.replay, MAX_RECORD_BYTES);
  if (!record) return refused("the replay is not base64");

  auto job = std::make_shared<Job>();
  job->date = board.substr(std::string(DAILY_PREFIX).size());
  job->record = std::move(*record);
  std::future<DailyReplay> result = job->done.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (int(jobs_.size()) >= cfg_.queue) return refused("too many replays to check; try again");
    jobs_.push_back(job);
  }
  wake_.notify_one();
  const auto limit = std::chrono::duration<double>(cfg_.seconds);
  if (result.wait_for(limit) != std::future_status::ready) {
    // The worker stops at its next frame, or skips the job if it has not begun.
    job->cancel = true;
    return refused("the replay could not be checked in time");
  }
  const DailyReplay r = result.get();
  if (!r.cleared) return refused("the replay does not clear: " + r.reason);
  const int64_t replayed = std::llround(r.time * 10.0);
  if (replayed != post.row.tenths)
    return refused("the replay clears in " + tenths_text(replayed) + " s, not in " +
                   tenths_text(post.row.tenths) + " s");
  ReplayVerdict v;
  v.verified = true;
  return v;
}

}  // namespace server
