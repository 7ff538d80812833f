// Our connection loop under the library's request handling; see guarded_server.h.
#include "server/guarded_server.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "server/rate_limit.h"

namespace server {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// How long a closing connection may still send what it had started, so that
// our reply is not lost to a reset, and how much of it is read.
constexpr milliseconds LINGER{1000};
constexpr size_t LINGER_BYTES = 64 * 1024;
// How often a wait for the next request looks whether the server is stopping.
constexpr milliseconds STOP_CHECK{50};

thread_local bool close_requested = false;

std::string address_of(const sockaddr_storage& sa, socklen_t len, int& port) {
  char host[NI_MAXHOST] = "";
  char serv[NI_MAXSERV] = "";
  if (getnameinfo(reinterpret_cast<const sockaddr*>(&sa), len, host, sizeof host, serv, sizeof serv,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return "";
  port = std::atoi(serv);
  return host;
}

// One connection's bytes, plain or through TLS, each read and write bounded
// by the deadlines of the request under way.
class GuardedStream final : public httplib::Stream {
 public:
  GuardedStream(socket_t fd, const ConnectionLimits& limits) : fd_(fd), limits_(limits) {
    sockaddr_storage sa{};
    socklen_t len = sizeof sa;
    if (getpeername(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      remote_ip_ = address_of(sa, len, remote_port_);
    len = sizeof sa;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) == 0)
      local_ip_ = address_of(sa, len, local_port_);
  }

  const std::string& remote_ip() const { return remote_ip_; }
  bool failed() const { return failed_; }

  // A new request's clock and byte count start.
  void begin_request() {
    const auto now = Clock::now();
    read_by_ = now + limits_.request_time;
    write_by_ = now + limits_.reply_time;
    bytes_ = 0;
  }

  // Whether a request starts within idle; false also when the server stops.
  bool wait_for_request(milliseconds idle, const std::atomic<socket_t>& listener) {
    if (used_ < have_ || (ssl_ && SSL_pending(ssl_) > 0)) return true;
    const auto until = Clock::now() + idle;
    while (listener != INVALID_SOCKET) {
      const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
      if (left.count() <= 0) return false;
      pollfd p{fd_, POLLIN, 0};
      const int n = ::poll(&p, 1, int(std::min(left, STOP_CHECK).count()));
      if (n > 0) return true;
      if (n < 0 && errno != EINTR) return false;
    }
    return false;
  }

  bool accept_tls(SSL_CTX* ctx) {
    ssl_ = SSL_new(ctx);
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1) return false;
    for (;;) {
      ERR_clear_error();
      const int r = SSL_accept(ssl_);
      if (r == 1) return true;
      if (!wait_for_ssl(SSL_get_error(ssl_, r), read_by_)) return false;
    }
  }

  void end_tls() {
    if (!ssl_) return;
    // One close_notify if the connection is still sound; no wait for the answer.
    if (!failed_) {
      ERR_clear_error();
      SSL_shutdown(ssl_);
    }
    SSL_free(ssl_);
    ssl_ = nullptr;
  }

  bool is_readable() const override {
    return used_ < have_ || (ssl_ && SSL_pending(ssl_) > 0) || wait(POLLIN, read_by_);
  }
  bool is_writable() const override { return !failed_ && wait(POLLOUT, write_by_); }

  ssize_t read(char* ptr, size_t size) override {
    if (used_ == have_) {
      const ssize_t n = receive(buffer_, sizeof buffer_);
      if (n <= 0) return n;
      used_ = 0;
      have_ = size_t(n);
    }
    // Past the size a request may have, the rest is never handed on.
    const size_t n = std::min({size, have_ - used_, limits_.request_bytes - bytes_});
    if (n == 0) {
      failed_ = true;
      return -1;
    }
    std::memcpy(ptr, buffer_ + used_, n);
    used_ += n;
    bytes_ += n;
    return ssize_t(n);
  }

  ssize_t write(const char* ptr, size_t size) override {
    const int chunk = int(std::min<size_t>(size, 1 << 20));
    for (;;) {
      if (ssl_) {
        ERR_clear_error();
        const int r = SSL_write(ssl_, ptr, chunk);
        if (r > 0) return r;
        if (!wait_for_ssl(SSL_get_error(ssl_, r), write_by_)) return -1;
        continue;
      }
      const ssize_t r = ::send(fd_, ptr, size_t(chunk), MSG_NOSIGNAL);
      if (r >= 0) return r;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLOUT, write_by_)) {
        failed_ = true;
        return -1;
      }
    }
  }

  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip = remote_ip_;
    port = remote_port_;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip = local_ip_;
    port = local_port_;
  }
  socket_t socket() const override { return fd_; }

 private:
  ssize_t receive(char* p, size_t n) {
    for (;;) {
      if (ssl_) {
        ERR_clear_error();
        const int r = SSL_read(ssl_, p, int(n));
        if (r > 0) return r;
        const int e = SSL_get_error(ssl_, r);
        if (e == SSL_ERROR_ZERO_RETURN) return 0;
        if (!wait_for_ssl(e, read_by_)) return -1;
        continue;
      }
      const ssize_t r = ::recv(fd_, p, n, 0);
      if (r >= 0) return r;
      if (errno == EINTR) continue;
      if ((errno != EAGAIN && errno != EWOULDBLOCK) || !wait(POLLIN, read_by_)) {
        failed_ = true;
        return -1;
      }
    }
  }

  // After an SSL call that could not finish: waits for what it wants.
  bool wait_for_ssl(int error, Clock::time_point deadline) {
    if (error == SSL_ERROR_WANT_READ) return wait(POLLIN, deadline);
    if (error == SSL_ERROR_WANT_WRITE) return wait(POLLOUT, deadline);
    failed_ = true;
    return false;
  }

  // Waits for the socket until the deadline, and no longer than one
  // operation's time without progress.
  bool wait(short events, Clock::time_point deadline) const {
    for (;;) {
      const auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, events, 0};
      const int n = ::poll(&p, 1, int(std::min(left, limits_.io_time).count()));
      if (n > 0) return true;
      if (n == 0 || errno != EINTR) break;
    }
    failed_ = true;
    return false;
  }

  socket_t fd_;
  const ConnectionLimits& limits_;
  SSL* ssl_ = nullptr;
  std::string remote_ip_, local_ip_;
  int remote_port_ = 0, local_port_ = 0;
  Clock::time_point read_by_{}, write_by_{};
  size_t bytes_ = 0;
  char buffer_[4096];
  size_t used_ = 0, have_ = 0;
  mutable bool failed_ = false;
};

// Reads and drops what the client still sends for a moment after our side
// is shut for writing, so that closing does not reset the reply away.
void linger(socket_t fd) {
  ::shutdown(fd, SHUT_WR);
  const auto until = Clock::now() + LINGER;
  char sink[4096];
  for (size_t got = 0; got < LINGER_BYTES;) {
    const auto left = std::chrono::duration_cast<milliseconds>(until - Clock::now());
    pollfd p{fd, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) return;
    const ssize_t n = ::recv(fd, sink, sizeof sink, 0);
    if (n <= 0) return;
    got += size_t(n);
  }
}

}  // namespace

GuardedServer::GuardedServer(ConnectionLimits limits) : limits_(limits) {}

GuardedServer::~GuardedServer() {
  if (tls_) SSL_CTX_free(tls_);
}

bool GuardedServer::use_tls(const std::string& cert_file, const std::string& key_file) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
  if (!ctx) return false;
  SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
  SSL_CTX_set_options(ctx, SSL_OP_NO_COMPRESSION | SSL_OP_NO_RENEGOTIATION);
  if (SSL_CTX_use_certificate_chain_file(ctx, cert_file.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(ctx, key_file.c_str(), SSL_FILETYPE_PEM) != 1 ||
      SSL_CTX_check_private_key(ctx) != 1) {
    SSL_CTX_free(ctx);
    ERR_clear_error();
    return false;
  }
  if (tls_) SSL_CTX_free(tls_);
  tls_ = ctx;
  return true;
}

namespace {

// The library's pool, counting the connections that wait for a worker.
class CountingPool final : public httplib::TaskQueue {
 public:
  CountingPool(size_t threads, std::atomic<size_t>& waiting) : pool_(threads), waiting_(waiting) {}
  void enqueue(std::function<void()> fn) override {
    waiting_.fetch_add(1);
    pool_.enqueue([this, fn = std::move(fn)] {
      waiting_.fetch_sub(1);
      fn();
    });
  }
  void shutdown() override { pool_.shutdown(); }

 private:
  httplib::ThreadPool pool_;
  std::atomic<size_t>& waiting_;
};

}  // namespace

void GuardedServer::serve_with_threads(size_t threads) {
  threads = std::max<size_t>(1, threads);
  new_task_queue = [this, threads] { return new CountingPool(threads, waiting_); };
}

void GuardedServer::close_after_reply() {
  close_requested = true;
}

bool GuardedServer::take_slot(const std::string& group) {
  std::lock_guard lock(slots_mutex_);
  size_t& n = slots_[group];
  if (limits_.per_address && n >= limits_.per_address) {
    if (n == 0) slots_.erase(group);
    return false;
  }
  ++n;
  return true;
}

void GuardedServer::give_slot(const std::string& group) {
  std::lock_guard lock(slots_mutex_);
  const auto it = slots_.find(group);
  if (it != slots_.end() && --it->second == 0) slots_.erase(it);
}

bool GuardedServer::process_and_close_socket(socket_t sock) {
  GuardedStream strm(sock, limits_);
  const std::string group = address_group(strm.remote_ip());
  if (!take_slot(group)) {
    // That address already holds its share of the workers.
    ::close(sock);
    return false;
  }
  const int on = 1;
  setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  fcntl(sock, F_SETFL, fcntl(sock, F_GETFL) | O_NONBLOCK);
  close_requested = false;
  bool ok = true;
  strm.begin_request();
  if (tls_) ok = strm.accept_tls(tls_);
  const auto idle = std::chrono::duration_cast<milliseconds>(
      std::chrono::seconds(std::max<time_t>(1, keep_alive_timeout_sec_)));
  for (size_t served = 0; ok && served < keep_alive_max_count_; ++served) {
    if (!strm.wait_for_request(idle, svr_sock_)) break;
    strm.begin_request();
    bool connection_closed = false;
    // Said in the reply ("Connection: close"), so the client sends nothing
    // more on it and a proxy opens another connection instead.
    const bool last = served + 1 == keep_alive_max_count_ || waiting_.load() > 0;
    ok = process_request(strm, last, connection_closed, nullptr);
    if (connection_closed || strm.failed() || close_requested) break;
  }
  const bool unread = close_requested || strm.failed();
  strm.end_tls();
  if (unread) linger(sock);
  close_requested = false;
  ::shutdown(sock, SHUT_RDWR);
  ::close(sock);
  give_slot(group);
  return ok;
}

}  // namespace server
