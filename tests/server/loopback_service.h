// A score service on a free loopback port for the tests: its store opened,
// served on a thread of its own, and stopped and closed when it goes; and the
// database a test of either backend runs on.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "server/service.h"
#include "server/store.h"

namespace testsvc {

// A fresh SQLite file in dir, or a fresh database on the tests' PostgreSQL when
// backend is "postgres"; empty when there is none, with the reason in error.
std::string fresh_database(const std::string& backend, const std::string& dir, std::string& error);

// A service's settings for a test: quiet, with no rate limits, a few threads and
// its clock fixed at now_us.
server::ServiceConfig unlimited_config(int64_t now_us);

class LoopbackService {
 public:
  LoopbackService() = default;
  ~LoopbackService() { stop(); }
  LoopbackService(const LoopbackService&) = delete;
  LoopbackService& operator=(const LoopbackService&) = delete;

  // Opens db with the board cache (unless cache_seconds is negative), binds a
  // free port (and one for the metrics, when asked) and serves; false with the
  // reason in error when it cannot.
  bool start(const std::string& db, const server::ServiceConfig& config, double cache_seconds,
             std::string& error, int connections = 4, bool with_metrics = false);
  void stop();
  int port() const { return port_; }
  int metrics_port() const { return metrics_port_; }
  server::Store& store() { return *store_; }

 private:
  std::unique_ptr<server::Store> store_;
  std::unique_ptr<server::Service> service_;
  std::thread thread_;
  int port_ = 0;
  int metrics_port_ = 0;
};

}  // namespace testsvc
