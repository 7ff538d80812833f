// The replay check of daily posts; see replay_check.h.
#include "server/replay_check.h"

#include <openssl/evp.h>

#include <cmath>
#include <cstdio>
#include <future>

#include "replay/replay.h"
#include "platform/record/record.h"
#include "server/metrics.h"

namespace server {

namespace {

// Decides whether a posted daily time is borne out by replaying the record sent with it. The
// posting thread unpacks and bounds the record, claims its address and player, queues a job and
// blocks on two futures, one for the start and one for the result, while worker threads take jobs
// in order and replay them. One mutex guards the queue, the busy claims and the cool-downs. Each
// successful claim must be given back on every way out, and each queued job must be answered, or a
// sender stays locked out or a posting thread waits forever.
constexpr const char* DAILY_PREFIX = "daily:";
constexpr size_t COOLING_KEPT = 4096;  // senders remembered as cooling down, at most

// For posts that are turned down on their content, so no waiting time is set, unlike later().
ReplayVerdict refused(std::string reason) {
  ReplayVerdict v;
  v.status = 422;
  v.reason = std::move(reason);
  return v;
}

// For posts that were not judged. It counts each one and asks for a wait of at least one second.
ReplayVerdict later(int status, int64_t seconds, std::string reason) {
  metrics().replays_turned_away.fetch_add(1, std::memory_order_relaxed);
  ReplayVerdict v;
  v.status = status;
  v.retry_after = std::max<int64_t>(seconds, 1);
  v.reason = std::move(reason);
  return v;
}

// Rounds up so that nobody is told to return too early: 2.1 becomes 3, and anything below 1
// becomes 1.
int64_t whole_seconds(double s) {
  return int64_t(std::ceil(std::max(s, 1.0)));
}

// The run's input, as a name for the run: the record unpacked, so that the
// same run packed another way is the same run.
std::string run_hash(const std::string& raw) {
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(raw.data(), raw.size(), md, &len, EVP_sha256(), nullptr) != 1) return "";
  std::string hex;
  char two[3];
  for (unsigned int i = 0; i < len; ++i) {
    std::snprintf(two, sizeof two, "%02x", md[i]);
    hex += two;
  }
  return hex;
}

bool has(const std::string& text, const char* part) {
  return text.find(part) != std::string::npos;
}

}  // namespace

// Picks the player's message by words found in the replay's reason, so rewording a reason there
// can change the message here. A reason that matches nothing falls through to the last text.
std::string refusal_text(const DailyReplay& r) {
  const std::string& why = r.reason;
  if (has(why, "another date")) return "the run's record is of another day";
  if (has(why, "too large")) return "the run's record is too large";
  if (has(why, "unpacked") || has(why, "header") || has(why, "cut short") || has(why, "damaged") ||
      has(why, "goes on after"))
    return "the run's record is damaged";
  return "the run's record does not clear in the posted time";
}

// Shared by the posting thread and a worker, so it lives until both have let go. Once queued, its
// inputs are only read; cancel is atomic because one side sets it while the other runs. started is
// set only if the replay begins, done in either case.
struct ReplayCheck::Job {
  std::string date;
  std::string raw;  // the record unpacked
  double max_job_seconds = 0.0;
  std::chrono::steady_clock::time_point queued_at;
  std::atomic<bool> cancel{false};
  std::promise<void> started;
  std::promise<DailyReplay> done;
};

// At least one worker is needed, because check() waits without limit for a queued job's answer.
// The threads start in the body, when every member they use has been constructed.
ReplayCheck::ReplayCheck(ReplayCheckConfig config) : cfg_(config) {
  const int n = std::max(cfg_.workers, 1);
  for (int i = 0; i < n; ++i) threads_.emplace_back([this] { work(); });
}

// Queued jobs are cancelled rather than dropped, so the workers still answer each one before they
// leave. A job already taken is no longer in jobs_, and join() waits for it to end.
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
      // Past the wait, an empty queue can only mean stopping. While jobs remain the worker carries
      // on, even during shutdown.
      if (jobs_.empty()) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    metrics().replay_queue.fetch_sub(1, std::memory_order_relaxed);
    const auto began = Clock::now();
    metrics().replay_wait.observe(std::chrono::duration<double>(began - job->queued_at).count());
    DailyReplay r;
    if (job->cancel) {
      r.cancelled = true;
      r.reason = "the replay ran out of time";
    } else {
      // Ends the wait for a free worker in check() and starts the time allowed for the replay
      // itself.
      job->started.set_value();
      ReplayOptions o;
      o.cancel = &job->cancel;
      o.max_job_seconds = job->max_job_seconds;
      r = replay_unpacked(job->date, job->raw, o);
      metrics().replay_run.observe(std::chrono::duration<double>(Clock::now() - began).count());
    }
    job->done.set_value(std::move(r));
  }
}

// The caller holds mutex_. It claims both keys or neither, and returns 0 only when they were
// claimed, so each 0 must be followed by a release. The longest wait wins: a busy address with 4
// seconds allowed and a player with 12.3 seconds of cooling left give 13.
int64_t ReplayCheck::admit(const std::string& address, const std::string& player,
                           Clock::time_point now) {
  // The prefixes keep an address and a player id with the same text apart.
  const std::string keys[] = {"a:" + address, "p:" + player};
  int64_t wait = 0;
  for (const std::string& k : keys) {
    if (busy_.count(k)) wait = std::max(wait, whole_seconds(cfg_.seconds));
    if (const auto it = cool_.find(k); it != cool_.end()) {
      if (it->second > now) {
        const double left = std::chrono::duration<double>(it->second - now).count();
        wait = std::max(wait, whole_seconds(left));
      } else {
        cool_.erase(it);
      }
    }
  }
  if (wait == 0)
    for (const std::string& k : keys) busy_.insert(k);
  return wait;
}

// Locks mutex_ itself, so it must not be called with the lock held. Only a sender whose replay ran
// out of time has to cool down.
void ReplayCheck::release(const std::string& address, const std::string& player, bool ran_out) {
  std::lock_guard<std::mutex> lock(mutex_);
  const std::string keys[] = {"a:" + address, "p:" + player};
  for (const std::string& k : keys) busy_.erase(k);
  if (!ran_out) return;
  const auto now = Clock::now();
  // Makes room before adding keys: expired entries go first, and if that is not enough, one that
  // is still cooling is given up.
  if (cool_.size() >= COOLING_KEPT) {
    for (auto it = cool_.begin(); it != cool_.end();)
      it = it->second <= now ? cool_.erase(it) : ++it;
    if (cool_.size() >= COOLING_KEPT) cool_.erase(cool_.begin());
  }
  const auto until = now + std::chrono::duration_cast<Clock::duration>(
                               std::chrono::duration<double>(cfg_.cool_down_seconds));
  for (const std::string& k : keys) cool_[k] = until;
}

ReplayVerdict ReplayCheck::check(const ScorePost& post, const std::string& address) {
  const std::string& board = post.row.board;
  // Only a daily run is a run of its own that a record can show.
  if (board.rfind(DAILY_PREFIX, 0) != 0) return ReplayVerdict{};
  if (!post.replay) {
    // This setting excuses only a missing record; one that was sent is checked all the same.
    if (cfg_.allow_unverified) return ReplayVerdict{};
    return refused("update the game to post daily times");
  }
  // Four characters of base64 carry three bytes; a longer text cannot be a record we take.
  if (post.replay->size() > (MAX_RECORD_BYTES + 2) / 3 * 4)
    return refused("the run's record is too large");
  // The length test works in whole groups of four characters: a limit of 10 bytes lets 16
  // characters through, which can carry 12. The decoder is therefore given the byte limit too.
  auto record = platform::base64_decode(*post.replay, MAX_RECORD_BYTES);
  if (!record) return refused("the run's record is not base64");
  auto raw = unpack_record(*record);
  if (!raw) return refused("the run's record is damaged");
  // Read before anything is replayed: a record's cost is bounded by what a run can record.
  if (!record_over_limits(*raw).empty())
    return refused("the run's record holds more input than a run can make");

  // Has to come before the record is moved into the job below.
  const std::string run = run_hash(*raw);
  auto job = std::make_shared<Job>();
  job->date = board.substr(std::string(DAILY_PREFIX).size());
  job->raw = std::move(*raw);
  // A run that has not cleared by the posted time (to the tenth) never shows it.
  job->max_job_seconds = double(post.row.tenths) / 10.0 + 0.1;
  std::future<void> started = job->started.get_future();
  std::future<DailyReplay> result = job->done.get_future();
  const std::string& player = post.row.player;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Claiming the sender and taking a queue place happen under one lock, so two posts from one
    // sender cannot both get in. A refusal here has claimed nothing and needs no release.
    if (const int64_t wait = admit(address, player, Clock::now()))
      return later(429, wait, "one run at a time, please; try again shortly");
    if (int(jobs_.size()) >= cfg_.queue) {
      // The claim is undone by hand because release() would lock the mutex already held here.
      busy_.erase("a:" + address);
      busy_.erase("p:" + player);
      return later(503, whole_seconds(cfg_.seconds), "too many runs to check; try again shortly");
    }
    job->queued_at = Clock::now();
    jobs_.push_back(job);
    // Counted before the lock is let go, so no worker can take the job and subtract it first.
    metrics().replay_queue.fetch_add(1, std::memory_order_relaxed);
  }
  wake_.notify_one();

  using Seconds = std::chrono::duration<double>;
  if (started.wait_for(Seconds(cfg_.wait_seconds)) != std::future_status::ready) {
    // Not begun: the worker that takes it skips it. Begun meanwhile: it stops at once.
    job->cancel = true;
    // The sender stays busy until a worker has dealt with the job, so cancelled jobs cannot pile
    // up behind one sender. Waiting in the queue brings no cool-down.
    result.wait();
    release(address, player, false);
    return later(503, whole_seconds(cfg_.seconds), "too many runs to check; try again shortly");
  }
  // Running out of time only asks the replay to stop; get() then waits for its answer. A replay
  // that finishes at that very moment still counts, since r.cancelled decides and not the timeout.
  if (result.wait_for(Seconds(cfg_.seconds)) != std::future_status::ready) job->cancel = true;
  const DailyReplay r = result.get();
  release(address, player, r.cancelled);
  if (r.cancelled)
    return later(503, whole_seconds(cfg_.cool_down_seconds),
                 "the run could not be checked in time; try again later");
  metrics().replays_checked.fetch_add(1, std::memory_order_relaxed);
  // Compares in whole tenths: for a posted 834, a clear at 83.44 seconds rounds to 834 and passes,
  // while 83.46 rounds to 835 and is refused. A faster clear than the posted time is refused as
  // well.
  const bool in_time = r.cleared && std::llround(r.time * 10.0) == post.row.tenths;
  if (!in_time) metrics().replays_refused.fetch_add(1, std::memory_order_relaxed);
  if (!r.cleared) return refused(refusal_text(r));
  if (!in_time) return refused("the run's record does not clear in the posted time");
  ReplayVerdict v;
  v.verified = true;
  v.run = run;
  return v;
}

}  // namespace server
