// Asynchronous HTTP over libcurl's multi interface, driven by poll() once per
// frame on the main thread; completion callbacks run inside poll().
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/platform.h"

namespace platform {

class CurlHttp : public Http {
 public:
  CurlHttp();
  ~CurlHttp() override;  // drops every request in flight without calling back
  CurlHttp(const CurlHttp&) = delete;
  CurlHttp& operator=(const CurlHttp&) = delete;

  // Starts a request and returns its id, or returns 0 and never calls back
  // when the request is refused at once: an address that is not https (plain
  // http only to 127.0.0.0/8, ::1 or localhost), a malformed address, method
  // or header, a timeout that is not positive, or libcurl unavailable.
  // Peers and host names are verified, redirects are not followed, and a body
  // longer than max_body ends the request with status 0 and an error.
  int send(const HttpRequest& req, Callback done) override;
  // Drops the request; its callback is never called, even if it had already
  // finished within the poll() now running. Unknown ids are ignored.
  void cancel(int id) override;
  // Moves the transfers on and calls back for the finished ones, in the
  // order they finished. A callback may send or cancel; a nested poll() from
  // a callback does nothing.
  void poll() override;

  // Requests started and neither finished nor cancelled.
  size_t in_flight() const { return requests_.size(); }

  // Whether send() would accept the address (scheme and host rules only).
  static bool url_allowed(const std::string& url);

 private:
  struct Request;
  struct Finished {
    int id = 0;
    bool cancelled = false;
    HttpResponse response;
    Callback done;
  };

  void* multi_ = nullptr;  // CURLM*, kept out of this header
  bool global_ok_ = false;
  int next_id_ = 1;
  bool polling_ = false;
  std::map<int, std::unique_ptr<Request>> requests_;
  std::vector<Finished> finished_;
};

}  // namespace platform
