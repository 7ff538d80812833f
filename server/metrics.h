// The service's own counters, read by operators in Prometheus's text format:
// requests by route and status with their latency, the replay check's work,
// the board cache's size and the database's health. One set per process,
// updated from any thread without waiting on another: every series is an
// atomic in a fixed table. Hand-written rather than through a client library:
// a dozen series need no registry, and the hot path stays a few atomics.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>

namespace server {

// Cumulative counts of observations at or under each bound, in seconds.
class Histogram {
 public:
  static constexpr std::array<double, 12> BOUNDS = {0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                    0.1,   0.25,   0.5,   1.0,  2.5,   10.0};
  void observe(double seconds);
  uint64_t count() const;
  // Appends the series "name_bucket", "name_sum" and "name_count" with the given labels.
  void write(std::string& out, const std::string& name, const std::string& labels) const;

 private:
  std::array<std::atomic<uint64_t>, BOUNDS.size() + 1> counts_{};
  std::atomic<uint64_t> sum_us_{0};
};

// The routes, methods and statuses requests are counted under: fixed sets,
// never the path as sent, which would make a series per made-up address.
inline constexpr std::array<const char*, 8> ROUTES = {
    "/api/scores", "/api/version",  "/feedback", "/healthz",
    "/api/run",    "/api/transfer", "files",     "other"};
inline constexpr size_t TRANSFER_ROUTE = 5;  // also the taking of a game, whatever its code
inline constexpr std::array<const char*, 8> METHODS = {"GET", "HEAD",   "POST",  "OPTIONS",
                                                       "PUT", "DELETE", "PATCH", "other"};
inline constexpr std::array<int, 17> STATUSES = {200, 204, 206, 304, 400, 403, 404, 405, 409,
                                                 411, 413, 414, 415, 422, 429, 500, 503};

struct Metrics {
  // Indices into the tables above; a status not among them counts as "other".
  void count_request(size_t route, size_t method, int status, double seconds);

  std::atomic<uint64_t> replays_checked{0};      // replays that ran to an answer
  std::atomic<uint64_t> replays_refused{0};      // of those, the runs refused
  std::atomic<uint64_t> replays_turned_away{0};  // posts told to come back (429/503)
  std::atomic<int64_t> replay_queue{0};          // replays waiting for a worker
  Histogram replay_wait;                         // from queued to started
  Histogram replay_run;                          // from started to done

  std::atomic<uint64_t> db_errors{0};            // statements that failed
  std::atomic<uint64_t> db_connect_attempts{0};  // connections tried
  std::atomic<uint64_t> db_reconnects{0};        // times the database came back
  std::atomic<int> db_up{1};

  // Kept by the board cache: the boards it holds and the bytes their orders take.
  std::atomic<int64_t> cache_boards{0};
  std::atomic<int64_t> cache_bytes{0};

  // Everything above, in the text exposition format.
  std::string text() const;

 private:
  static constexpr size_t STATUS_SLOTS = STATUSES.size() + 1;
  std::array<std::atomic<uint64_t>, ROUTES.size() * METHODS.size() * STATUS_SLOTS> requests_{};
  std::array<Histogram, ROUTES.size()> latency_;
};

// The process's one set.
Metrics& metrics();

}  // namespace server
