// The counters and their text form.
#include "server/metrics.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>

namespace server {
namespace {

void add_line(std::string& out, const std::string& name, const std::string& labels, double value) {
  char number[64];
  // Counts print whole; sums of seconds to the microsecond they are kept in.
  if (value == double(int64_t(value)) && std::abs(value) < 1e15) {
    std::snprintf(number, sizeof number, "%lld", (long long)value);
  } else {
    std::snprintf(number, sizeof number, "%.6f", value);
  }
  out += name;
  if (!labels.empty()) out += "{" + labels + "}";
  out += ' ';
  out += number;
  out += '\n';
}

void add_help(std::string& out, const char* name, const char* type, const char* help) {
  out += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + ' ' + type + '\n';
}

std::string joined(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  return a + ',' + b;
}

}  // namespace

void Histogram::observe(double seconds) {
  size_t i = 0;
  while (i < BOUNDS.size() && seconds > BOUNDS[i]) ++i;
  counts_[i].fetch_add(1, std::memory_order_relaxed);
  sum_us_.fetch_add(uint64_t(std::max(0.0, seconds) * 1e6), std::memory_order_relaxed);
}

uint64_t Histogram::count() const {
  uint64_t n = 0;
  for (const auto& c : counts_) n += c.load(std::memory_order_relaxed);
  return n;
}

void Histogram::write(std::string& out, const std::string& name, const std::string& labels) const {
  uint64_t cumulative = 0;
  for (size_t i = 0; i <= BOUNDS.size(); ++i) {
    cumulative += counts_[i].load(std::memory_order_relaxed);
    char bound[32];
    if (i < BOUNDS.size()) {
      std::snprintf(bound, sizeof bound, "%g", BOUNDS[i]);
    } else {
      std::snprintf(bound, sizeof bound, "+Inf");
    }
    add_line(out, name + "_bucket", joined(labels, std::string("le=\"") + bound + "\""),
             double(cumulative));
  }
  add_line(out, name + "_sum", labels, double(sum_us_.load(std::memory_order_relaxed)) / 1e6);
  add_line(out, name + "_count", labels, double(cumulative));
}

void Metrics::count_request(size_t route, size_t method, int status, double seconds) {
  size_t st = 0;
  while (st < STATUSES.size() && STATUSES[st] != status) ++st;
  route = std::min(route, ROUTES.size() - 1);
  method = std::min(method, METHODS.size() - 1);
  requests_[(route * METHODS.size() + method) * STATUS_SLOTS + st].fetch_add(
      1, std::memory_order_relaxed);
  latency_[route].observe(seconds);
}

std::string Metrics::text() const {
  std::string out;
  add_help(out, "quellmark_requests_total", "counter", "HTTP requests answered.");
  for (size_t r = 0; r < ROUTES.size(); ++r)
    for (size_t m = 0; m < METHODS.size(); ++m)
      for (size_t st = 0; st < STATUS_SLOTS; ++st) {
        const uint64_t n =
            requests_[(r * METHODS.size() + m) * STATUS_SLOTS + st].load(std::memory_order_relaxed);
        if (n == 0) continue;
        const std::string status = st < STATUSES.size() ? std::to_string(STATUSES[st]) : "other";
        add_line(out, "quellmark_requests_total",
                 std::string("route=\"") + ROUTES[r] + "\",method=\"" + METHODS[m] +
                     "\",status=\"" + status + "\"",
                 double(n));
      }
  add_help(out, "quellmark_request_seconds", "histogram",
           "Time from a request's head read to its reply written, by route.");
  for (size_t r = 0; r < ROUTES.size(); ++r)
    if (latency_[r].count() > 0)
      latency_[r].write(out, "quellmark_request_seconds",
                        std::string("route=\"") + ROUTES[r] + "\"");
  const auto counter = [&out](const char* name, const char* help, double v) {
    add_help(out, name, "counter", help);
    add_line(out, name, "", v);
  };
  const auto gauge = [&out](const char* name, const char* help, double v) {
    add_help(out, name, "gauge", help);
    add_line(out, name, "", v);
  };
  counter("quellmark_replays_checked_total", "Daily runs replayed to an answer.",
          double(replays_checked.load()));
  counter("quellmark_replays_refused_total", "Replayed daily runs that were refused.",
          double(replays_refused.load()));
  counter("quellmark_replays_turned_away_total",
          "Daily posts told to come back later (429 or 503) by the replay check.",
          double(replays_turned_away.load()));
  gauge("quellmark_replay_queue", "Replays waiting for a worker.", double(replay_queue.load()));
  add_help(out, "quellmark_replay_wait_seconds", "histogram", "Time a replay waited for a worker.");
  replay_wait.write(out, "quellmark_replay_wait_seconds", "");
  add_help(out, "quellmark_replay_seconds", "histogram", "Time a replay ran.");
  replay_run.write(out, "quellmark_replay_seconds", "");
  gauge("quellmark_board_cache_boards", "Boards whose order is kept in memory.",
        double(cache_boards.load()));
  gauge("quellmark_board_cache_bytes", "Bytes the boards kept in memory take.",
        double(cache_bytes.load()));
  counter("quellmark_db_errors_total", "Database statements or connections that failed.",
          double(db_errors.load()));
  counter("quellmark_db_connect_attempts_total", "Database connections tried.",
          double(db_connect_attempts.load()));
  counter("quellmark_db_reconnects_total", "Times the database answered again after it was lost.",
          double(db_reconnects.load()));
  gauge("quellmark_db_up", "1 while the database answers, 0 while it is lost.",
        double(db_up.load()));
  return out;
}

Metrics& metrics() {
  static Metrics m;
  return m;
}

}  // namespace server
