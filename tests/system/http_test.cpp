// CurlHttp against a small HTTP/1.1 server on the loopback interface that
// this file runs on its own thread: requests and replies, timeouts, the body
// cap, cancelling and the addresses refused before anything is sent.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/system/curl_http.h"

namespace platform {
namespace {

// Routes: /echo answers 200 with the request as received; /status/N answers
// N; /big and /big-chunked send 100 000 bytes with and without a length;
// /hang reads the request and never answers; /busy answers 503 with a
// Retry-After among 20 KB of other headers.
class LoopbackServer {
 public:
  LoopbackServer() {
    listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (listen_fd_ < 0 || bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        listen(listen_fd_, 16) != 0 ||
        getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      return;
    }
    port_ = ntohs(addr.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    if (acceptor_.joinable()) acceptor_.join();
    for (std::thread& t : workers_) t.join();
    if (listen_fd_ >= 0) close(listen_fd_);
  }

  int port() const { return port_; }
  std::string url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
  }
  int connections() const { return connections_; }
  int closed() const { return closed_; }

 private:
  // Waits for the socket to become readable, giving up when the server stops.
  bool wait_readable(int fd) {
    while (!stop_) {
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20) > 0) return true;
    }
    return false;
  }

  void accept_loop() {
    while (wait_readable(listen_fd_)) {
      const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) continue;
      ++connections_;
      workers_.emplace_back([this, fd] { serve(fd); });
    }
  }

  std::optional<std::string> read_request(int fd) {
    std::string data;
    char buf[4096];
    size_t body_at = std::string::npos, want = 0;
    while (body_at == std::string::npos || data.size() < body_at + want) {
      if (!wait_readable(fd)) return std::nullopt;
      const ssize_t n = recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return std::nullopt;
      data.append(buf, static_cast<size_t>(n));
      // Anything but a plain-text request line (a TLS hello, say) is dropped.
      if (data[0] < 'A' || data[0] > 'Z') return std::nullopt;
      if (body_at == std::string::npos) {
        const size_t end = data.find("\r\n\r\n");
        if (end == std::string::npos) continue;
        body_at = end + 4;
        const size_t cl = data.find("Content-Length: ");
        if (cl != std::string::npos && cl < end) want = std::stoul(data.substr(cl + 16));
      }
    }
    return data;
  }

  void send_all(int fd, const std::string& s) {
    size_t done = 0;
    while (done < s.size()) {
      const ssize_t n = ::send(fd, s.data() + done, s.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return;
      done += static_cast<size_t>(n);
    }
  }

  void serve(int fd) {
    const std::optional<std::string> req = read_request(fd);
    if (req) {
      const std::string path =
          req->substr(req->find(' ') + 1, req->find(' ', req->find(' ') + 1) - req->find(' ') - 1);
      if (path == "/hang") {
        // Hold the connection until the client hangs up or the test ends.
        char c;
        while (wait_readable(fd) && recv(fd, &c, 1, 0) > 0) {
        }
      } else if (path == "/big") {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\nConnection: close\r\n\r\n" +
                         std::string(100000, 'b'));
      } else if (path == "/big-chunked") {
        send_all(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
        for (int i = 0; i < 100; ++i) send_all(fd, std::string(1000, 'c'));
      } else if (path == "/busy") {
        std::string head = "HTTP/1.1 503 Busy\r\nRetry-After:  7 \r\nContent-Length: 4\r\n";
        for (int i = 0; i < 200; ++i)
          head += "X-Filler-" + std::to_string(i) + ": " + std::string(100, 'f') + "\r\n";
        send_all(fd, head + "Connection: close\r\n\r\nbusy");
      } else if (path == "/redirect") {
        send_all(fd, "HTTP/1.1 302 Found\r\nLocation: /echo\r\nContent-Length: 0\r\n\r\n");
      } else {
        int status = 200;
        std::string body = *req;
        if (path.rfind("/status/", 0) == 0) {
          status = std::stoi(path.substr(8));
          body = "status body";
        }
        send_all(fd, "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Length: " +
                         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
      }
    }
    ++closed_;
    close(fd);
  }

  int listen_fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::atomic<int> closed_{0};
  std::thread acceptor_;
  std::vector<std::thread> workers_;  // touched by the acceptor thread only until it joins
};

// Polls like a frame loop until the condition holds, or gives up after a
// generous while so a broken build fails instead of hanging.
template <class Pred>
bool poll_until(CurlHttp& http, Pred done) {
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!done()) {
    if (std::chrono::steady_clock::now() > give_up) return false;
    http.poll();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

struct Outcome {
  int calls = 0;
  HttpResponse response;
};

Outcome run(CurlHttp& http, const HttpRequest& req) {
  Outcome out;
  const int id = http.send(req, [&out](const HttpResponse& r) {
    ++out.calls;
    out.response = r;
  });
  EXPECT_GT(id, 0) << req.url;
  if (id > 0) {
    EXPECT_TRUE(poll_until(http, [&] { return out.calls > 0; })) << req.url;
  }
  // One more frame must not call back twice.
  http.poll();
  return out;
}

class HttpTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_GT(server_.port(), 0); }
  LoopbackServer server_;
  CurlHttp http_;
};

TEST_F(HttpTest, GetAndPostCarryHeadersAndBody) {
  struct Case {
    const char* method;
    std::string body;
  };
  const Case cases[] = {{"GET", ""}, {"POST", "{\"name\":\"Some Kyle\",\"t\":12.5}"}, {"PUT", "x"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    HttpRequest req;
    req.method = c.method;
    req.url = server_.url("/echo?game=quellmark");
    req.headers = {"Content-Type: application/json", "X-Trace: 7"};
    req.body = c.body;
    const Outcome out = run(http_, req);
    ASSERT_EQ(out.calls, 1);
    EXPECT_EQ(out.response.status, 200);
    EXPECT_EQ(out.response.error, "");
    const std::string& echo = out.response.body;
    EXPECT_EQ(echo.rfind(std::string(c.method) + " /echo?game=quellmark HTTP/1.1\r\n", 0), 0u)
        << echo;
    EXPECT_NE(echo.find("\r\nContent-Type: application/json\r\n"), std::string::npos);
    EXPECT_NE(echo.find("\r\nX-Trace: 7\r\n"), std::string::npos);
    EXPECT_EQ(echo.substr(echo.find("\r\n\r\n") + 4), c.body);
  }
}

TEST_F(HttpTest, StatusesAndRedirectsAreReportedAsIs) {
  for (int status : {204, 404, 429, 500}) {
    HttpRequest req;
    req.url = server_.url("/status/" + std::to_string(status));
    EXPECT_EQ(run(http_, req).response.status, status);
  }
  HttpRequest req;
  req.url = server_.url("/redirect");
  const Outcome out = run(http_, req);
  EXPECT_EQ(out.response.status, 302);  // not followed
  EXPECT_EQ(out.response.body, "");
}

TEST_F(HttpTest, RepliesCarryTheirHeadersWithinABound) {
  HttpRequest req;
  req.url = server_.url("/busy");
  const Outcome out = run(http_, req);
  ASSERT_EQ(out.response.status, 503);
  EXPECT_EQ(out.response.body, "busy");
  ASSERT_NE(out.response.header("retry-after"), nullptr);
  EXPECT_EQ(*out.response.header("RETRY-AFTER"), "7");  // any case, trimmed
  EXPECT_EQ(out.response.header("Location"), nullptr);
  // The filler past a few kilobytes is not kept; the reply is whole all the same.
  EXPECT_LE(out.response.headers.size(), 64u);
  EXPECT_GE(out.response.headers.size(), 2u);
}

TEST_F(HttpTest, OversizedBodiesFail) {
  for (const char* path : {"/big", "/big-chunked"}) {
    SCOPED_TRACE(path);
    HttpRequest req;
    req.url = server_.url(path);
    req.max_body = 99999;
    Outcome out = run(http_, req);
    EXPECT_EQ(out.response.status, 0);
    EXPECT_EQ(out.response.body, "");
    EXPECT_NE(out.response.error.find("larger"), std::string::npos) << out.response.error;

    req.max_body = 100000;
    out = run(http_, req);
    EXPECT_EQ(out.response.status, 200);
    EXPECT_EQ(out.response.body.size(), 100000u);
  }
}

TEST_F(HttpTest, TimeoutEndsWithStatusZero) {
  HttpRequest req;
  req.url = server_.url("/hang");
  req.timeout_s = 0.2;
  const Outcome out = run(http_, req);
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.response.status, 0);
  EXPECT_FALSE(out.response.error.empty());
  EXPECT_EQ(http_.in_flight(), 0u);
}

TEST_F(HttpTest, CancelledRequestsNeverCallBack) {
  int cancelled_calls = 0;
  HttpRequest hang;
  hang.url = server_.url("/hang");
  const int a = http_.send(hang, [&](const HttpResponse&) { ++cancelled_calls; });
  ASSERT_GT(a, 0);
  ASSERT_TRUE(poll_until(http_, [&] { return server_.connections() >= 1; }));
  http_.cancel(a);
  http_.cancel(a);      // twice is harmless
  http_.cancel(99999);  // so is an unknown id
  EXPECT_EQ(http_.in_flight(), 0u);
  // The dropped connection is closed, and the client carries on.
  EXPECT_TRUE(poll_until(http_, [&] { return server_.closed() >= 1; }));

  // Two requests that cancel each other: whichever calls back first drops
  // the other, whether it is still in flight or finished in the same poll.
  HttpRequest echo;
  echo.url = server_.url("/echo");
  int calls = 0;
  int ids[2] = {0, 0};
  for (int k = 0; k < 2; ++k) {
    ids[k] = http_.send(echo, [&, k](const HttpResponse&) {
      ++calls;
      http_.cancel(ids[1 - k]);
    });
    ASSERT_GT(ids[k], 0);
  }
  EXPECT_NE(ids[0], ids[1]);
  ASSERT_TRUE(poll_until(http_, [&] { return http_.in_flight() == 0; }));
  http_.poll();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(cancelled_calls, 0);
}

TEST_F(HttpTest, CallbackMaySendAgain) {
  HttpRequest req;
  req.url = server_.url("/status/200");
  int calls = 0;
  ASSERT_GT(http_.send(req,
                       [&](const HttpResponse&) {
                         ++calls;
                         http_.send(req, [&](const HttpResponse&) { ++calls; });
                       }),
            0);
  EXPECT_TRUE(poll_until(http_, [&] { return calls == 2; }));
}

TEST_F(HttpTest, RefusedRequestsReturnZeroAndNeverCallBack) {
  const std::string port = std::to_string(server_.port());
  const std::string refused_urls[] = {
      "",
      "not a url",
      "http://example.com/api/scores",
      "http://127.0.0.1.example.com:" + port + "/echo",
      "http://localhost.example.com/",
      "http://10.0.0.1:" + port + "/echo",
      "http://[::ffff:8.8.8.8]/",
      "ftp://127.0.0.1:" + port + "/",
      "file:///etc/passwd",
      "//127.0.0.1:" + port + "/echo",
      "127.0.0.1:" + port + "/echo",
      "https://example.com/a b",
      "http://127.0.0.1:" + port + "/\n",
  };
  int calls = 0;
  for (const std::string& url : refused_urls) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(CurlHttp::url_allowed(url));
    HttpRequest req;
    req.url = url;
    EXPECT_EQ(http_.send(req, [&](const HttpResponse&) { ++calls; }), 0);
  }
  struct BadRequest {
    const char* what;
    HttpRequest req;
  };
  HttpRequest base;
  base.url = server_.url("/echo");
  BadRequest bad[] = {{"lower-case method", base},
                      {"header injection", base},
                      {"zero timeout", base},
                      {"header without colon", base}};
  bad[0].req.method = "get";
  bad[1].req.headers = {"X-A: 1\r\nX-B: 2"};
  bad[2].req.timeout_s = 0.0;
  bad[3].req.headers = {"NoColon"};
  for (const BadRequest& b : bad) {
    EXPECT_EQ(http_.send(b.req, [&](const HttpResponse&) { ++calls; }), 0) << b.what;
  }
  for (int i = 0; i < 5; ++i) http_.poll();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(server_.connections(), 0);

  for (const char* ok : {"https://scores.example/api/version", "http://localhost:1/",
                         "http://LOCALHOST:1/", "http://127.8.9.10:1/", "http://[::1]:1/"}) {
    EXPECT_TRUE(CurlHttp::url_allowed(ok)) << ok;
  }
}

TEST_F(HttpTest, HttpsIsVerified) {
  // The loopback server speaks no TLS, so an https request to it must fail
  // rather than fall back to plain text.
  HttpRequest req;
  req.url = "https://127.0.0.1:" + std::to_string(server_.port()) + "/echo";
  const Outcome out = run(http_, req);
  EXPECT_EQ(server_.connections(), 1);
  EXPECT_EQ(out.response.status, 0);
  EXPECT_FALSE(out.response.error.empty());
}

// A window run opens the library after its first frame: what is sent before
// waits, starts once the library is there, and calls back once; a waiting
// request that is cancelled never calls back. A loader still at work when the
// client goes is joined, and one never started is no trouble either.
TEST(CurlHttpLoading, RequestsSentWhileLoadingStartWhenReady) {
  LoopbackServer server;
  CurlHttp http(CurlHttp::Loading::Later);
  HttpRequest echo;
  echo.url = server.url("/echo");
  Outcome out;
  int dropped_calls = 0;
  const int kept = http.send(echo, [&](const HttpResponse& r) {
    ++out.calls;
    out.response = r;
  });
  const int dropped = http.send(echo, [&](const HttpResponse&) { ++dropped_calls; });
  ASSERT_GT(kept, 0);
  ASSERT_GT(dropped, 0);
  EXPECT_NE(kept, dropped);
  http.cancel(dropped);
  for (int i = 0; i < 3; ++i) http.poll();
  EXPECT_EQ(out.calls, 0);
  EXPECT_EQ(http.in_flight(), 1u);
  http.start_loading();
  http.start_loading();
  ASSERT_TRUE(poll_until(http, [&] { return out.calls > 0 && http.in_flight() == 0; }));
  http.poll();
  EXPECT_TRUE(http.available());
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.response.status, 200);
  EXPECT_EQ(dropped_calls, 0);

  {
    CurlHttp gone_at_once(CurlHttp::Loading::Later);
    gone_at_once.start_loading();
  }
  { CurlHttp never_loaded(CurlHttp::Loading::Later); }
}

// Without the library the game has no network: a request is refused at once,
// or, sent before the loader looked, ends with status 0 and an error.
TEST(CurlHttpLoading, MissingLibraryFailsLikeNoNetwork) {
  const std::string missing = "libquellmark-no-such-curl.so.4";
  HttpRequest req;
  req.url = "http://127.0.0.1:1/echo";
  CurlHttp now(CurlHttp::Loading::Now, missing);
  EXPECT_FALSE(now.available());
  EXPECT_EQ(now.send(req, [](const HttpResponse&) { ADD_FAILURE() << "called back"; }), 0);
  now.poll();

  CurlHttp later(CurlHttp::Loading::Later, missing);
  Outcome out;
  ASSERT_GT(later.send(req,
                       [&](const HttpResponse& r) {
                         ++out.calls;
                         out.response = r;
                       }),
            0);
  later.start_loading();
  ASSERT_TRUE(poll_until(later, [&] { return later.in_flight() == 0; }));
  later.poll();
  EXPECT_FALSE(later.available());
  EXPECT_EQ(out.calls, 1);
  EXPECT_EQ(out.response.status, 0);
  EXPECT_FALSE(out.response.error.empty());
  EXPECT_EQ(later.send(req, [](const HttpResponse&) { ADD_FAILURE() << "called back"; }), 0);
}

TEST(CurlHttpLifetime, DestructorDropsRequestsInFlight) {
  LoopbackServer server;
  int calls = 0;
  {
    CurlHttp http;
    HttpRequest req;
    req.url = server.url("/hang");
    ASSERT_GT(http.send(req, [&](const HttpResponse&) { ++calls; }), 0);
    http.poll();
  }
  EXPECT_EQ(calls, 0);
}

}  // namespace
}  // namespace platform
