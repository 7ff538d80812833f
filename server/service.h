// The score service over HTTP(S): the game's score, kept-run, version and
// feedback requests, the browser build's files, and the limits that keep it safe to
// put on the internet. It holds no state of its own beyond rate-limit
// counters, so several instances can share one PostgreSQL.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server/replay_verifier.h"
#include "server/store.h"

namespace httplib {
class Server;
}

namespace server {

// How each request is written to the log: the short text line for a terminal,
// the Combined Log Format that web log tools read, or one JSON object a line.
enum class LogFormat { Text, Combined, Json };

struct ServiceConfig {
  std::string cert_file, key_file;  // both set: HTTPS; neither: plain HTTP
  std::string web_dir;              // served at /; empty: no files
  std::string cors_origin;          // the one other origin whose pages may call the API
  // The latest published version; when set it is also written to the database,
  // so every instance answers with it.
  std::string latest_version, download_url, latest_title;
  bool trust_proxy = false;           // take the client's address from X-Forwarded-For
  int threads = 64;                   // connections served at once
  int connections_per_address = 8;    // of those, by one address (or IPv6 /64); 0 = any
  double address_per_minute = 120.0;  // API requests per address, 0 = no limit
  double player_posts_per_minute = 6.0;
  double feedback_per_minute = 2.0;         // feedback posts per address
  double feedback_total_per_minute = 60.0;  // and from everyone together
  double transfers_per_hour = 20.0;         // games put up to move, per address
  double wrong_codes_per_hour = 10.0;       // codes that find no game, per address
  bool log_requests = true;
  LogFormat log_format = LogFormat::Text;
  std::shared_ptr<ReplayVerifier> verifier;  // none: posts are taken unchecked
  // The records of daily boards' best runs are served and kept this many days
  // after their date.
  int keep_runs_days = 30;
  // Microseconds since 1970 (UTC): the one "now" of posts, boards, dates and
  // kept runs; tests may fix or move it. None: the system's clock.
  std::function<int64_t()> clock;
};

class Service {
 public:
  Service(Store& store, ServiceConfig config);
  ~Service();
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Loads the certificate, publishes --latest and binds the socket. Port 0
  // takes a free port. Returns the bound port, or -1 with the reason in error.
  int bind(const std::string& host, int port, std::string& error);
  // Binds the separate listener that answers GET /metrics. Returns the bound
  // port, or -1 with the reason in error.
  int bind_metrics(const std::string& host, int port, std::string& error);
  // Serves until stop() is called from another thread (the metrics listener,
  // if bound, on a thread of its own).
  bool run();
  bool running() const;
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// A clock that reads start_us now and runs on at the system clock's pace.
std::function<int64_t()> clock_from(int64_t start_us);

// The host and port of "HOST:PORT" or "[v6]:PORT".
bool split_listen(const std::string& text, std::string& host, int& port);

}  // namespace server
