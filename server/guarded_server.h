// The HTTP(S) server the score service runs on: the library's request
// handling, with each connection served by our own loop so that a client
// cannot hold a worker by sending slowly or without end. An address may hold
// only so many connections at once, a request's head and body must arrive
// within a time and a size, its reply must leave within a time, and TLS is
// spoken here too, under the same limits.
#pragma once

#include <httplib.h>
#include <openssl/ssl.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>

namespace server {

struct ConnectionLimits {
  size_t per_address = 8;  // connections one address (or IPv6 /64) holds at once; 0 = any
  std::chrono::milliseconds request_time{15'000};  // the head and body of one request
  std::chrono::milliseconds reply_time{60'000};    // from the request's start to its reply's end
  size_t request_bytes = 48 * 1024;                // head and body of one request
  std::chrono::milliseconds io_time{5'000};        // one read or write that makes no progress
};

class GuardedServer : public httplib::Server {
 public:
  explicit GuardedServer(ConnectionLimits limits);
  ~GuardedServer() override;

  // Serves HTTPS with this certificate chain and key from now on; false when
  // they do not load or do not match.
  bool use_tls(const std::string& cert_file, const std::string& key_file);

  // Serves `threads` connections at once. While more wait for a worker, a
  // connection's next reply closes it, so that one kept alive by a busy
  // client (a proxy's, say) cannot keep the others waiting.
  void serve_with_threads(size_t threads);

  // Called from a handler or the logger: the connection ends after the reply
  // on this thread (its body was not read, or cannot be trusted).
  static void close_after_reply();

 private:
  bool process_and_close_socket(socket_t sock) override;
  bool take_slot(const std::string& group);
  void give_slot(const std::string& group);

  ConnectionLimits limits_;
  SSL_CTX* tls_ = nullptr;
  std::mutex slots_mutex_;
  std::map<std::string, size_t> slots_;  // open connections per address group
  std::atomic<size_t> waiting_{0};       // accepted, not yet taken by a worker
};

}  // namespace server
