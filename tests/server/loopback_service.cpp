// The tests' loopback service; see loopback_service.h.
#include "tests/server/loopback_service.h"

#include <chrono>

#include "server/board_cache.h"
#include "tests/server/pg_cluster.h"

namespace testsvc {

// The service works on a store it is handed by reference, and a thread runs the service, so start
// builds the store, the service and the thread in that order. It gives up at the first step that
// fails and leaves what is already built for stop to clear. The settings are the caller's to
// change before start.
std::string fresh_database(const std::string& backend, const std::string& dir, std::string& error) {
  if (backend == "postgres") return testpg::fresh_database(error);
  return dir + "/scores.sqlite";
}

server::ServiceConfig unlimited_config(int64_t now_us) {
  server::ServiceConfig config;
  config.log_requests = false;
  config.address_per_minute = 0;
  config.player_posts_per_minute = 0;
  config.feedback_per_minute = 0;
  config.threads = 8;
  config.clock = [now_us] { return now_us; };
  return config;
}

bool LoopbackService::start(const std::string& db, const server::ServiceConfig& config,
                            double cache_seconds, std::string& error, int connections,
                            bool with_metrics) {
  store_ = server::open_store(db, connections, error);
  if (!store_) return false;
  if (cache_seconds >= 0.0)
    store_ = server::with_board_cache(std::move(store_), cache_seconds, config.clock);
  service_ = std::make_unique<server::Service>(*store_, config);
  port_ = service_->bind("127.0.0.1", 0, error);
  if (port_ <= 0) return false;
  if (with_metrics) {
    metrics_port_ = service_->bind_metrics("127.0.0.1", 0, error);
    if (metrics_port_ <= 0) return false;
  }
  thread_ = std::thread([this] { service_->run(); });
  // Waits up to 500 times 2 ms, about a second, for the new thread to be serving.
  for (int i = 0; i < 500 && !service_->running(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  if (!service_->running()) error = "the service did not start";
  return service_->running();
}

// The join waits for run to return, so the service is stopped first; the store goes last because
// the service refers to it. Repeated calls do nothing.
void LoopbackService::stop() {
  if (service_) service_->stop();
  if (thread_.joinable()) thread_.join();
  service_.reset();
  store_.reset();
}

}  // namespace testsvc
