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

void Metrics::count_request(const std::string& route, const std::string& method, int status,
                            double seconds) {
  std::lock_guard lock(mutex_);
  RouteStats& r = routes_[route];
  ++r.by_method_status[{method, status}];
  r.latency.observe(seconds);
}

std::string Metrics::text() const {
  std::string out;
  {
    std::lock_guard lock(mutex_);
    add_help(out, "quellmark_requests_total", "counter", "HTTP requests answered.");
    for (const auto& [route, stats] : routes_)
      for (const auto& [key, n] : stats.by_method_status)
        add_line(out, "quellmark_requests_total",
                 "route=\"" + route + "\",method=\"" + key.first + "\",status=\"" +
                     std::to_string(key.second) + "\"",
                 double(n));
    add_help(out, "quellmark_request_seconds", "histogram",
             "Time from a request's head read to its reply written, by route.");
    for (const auto& [route, stats] : routes_)
      stats.latency.write(out, "quellmark_request_seconds", "route=\"" + route + "\"");
  }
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
