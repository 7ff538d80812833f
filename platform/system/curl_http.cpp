// libcurl behind the Http seam. Every transfer is an easy handle in one multi
// handle; poll() runs it without blocking, so the frame never waits on the
// network. The address is parsed once with curl's own URL parser and that
// parsed form is what the transfer uses, so the checked host is the one
// contacted.
#include "platform/system/curl_http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <netinet/in.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

#ifndef QUELLMARK_VERSION
#define QUELLMARK_VERSION "dev"
#endif

namespace platform {

namespace {

CURLM* as_multi(void* p) {
  return static_cast<CURLM*>(p);
}

std::string lower(std::string s) {
  for (char& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

bool is_loopback_host(std::string host) {
  host = lower(std::move(host));
  if (host == "localhost") return true;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
    in6_addr a6{};
    return inet_pton(AF_INET6, host.c_str(), &a6) == 1 && IN6_IS_ADDR_LOOPBACK(&a6);
  }
  in_addr a4{};
  if (inet_pton(AF_INET, host.c_str(), &a4) != 1) return false;
  return (ntohl(a4.s_addr) >> 24) == 127;
}

std::string url_part(CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (curl_url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out = text;
  curl_free(text);
  return out;
}

enum class Scheme { kRefused, kHttps, kLoopbackHttp };

Scheme check_url(CURLU* u, const std::string& url) {
  if (url.empty()) return Scheme::kRefused;
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f) return Scheme::kRefused;
  }
  // Without a default scheme curl refuses addresses that do not name one,
  // rather than guessing plain http.
  if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return Scheme::kRefused;
  const std::string scheme = lower(url_part(u, CURLUPART_SCHEME));
  const std::string host = url_part(u, CURLUPART_HOST);
  if (host.empty()) return Scheme::kRefused;
  if (scheme == "https") return Scheme::kHttps;
  if (scheme == "http" && is_loopback_host(host)) return Scheme::kLoopbackHttp;
  return Scheme::kRefused;
}

bool valid_method(const std::string& m) {
  if (m.empty() || m.size() > 16) return false;
  return std::all_of(m.begin(), m.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
}

bool valid_header(const std::string& h) {
  if (h.empty() || h.find(':') == std::string::npos || h.front() == ':') return false;
  return std::none_of(h.begin(), h.end(), [](char c) { return c == '\r' || c == '\n' || c == 0; });
}

}  // namespace

struct CurlHttp::Request {
  int id = 0;
  CURL* easy = nullptr;
  CURLU* url = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  size_t max_body = 0;
  bool too_large = false;
  Callback done;
  char error[CURL_ERROR_SIZE] = {};

  ~Request() {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (url != nullptr) curl_url_cleanup(url);
    if (headers != nullptr) curl_slist_free_all(headers);
  }

  static size_t on_data(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Request*>(user);
    const size_t n = size * count;
    if (n > r->max_body - r->body.size()) {
      r->too_large = true;
      return 0;  // makes curl end the transfer with a write error
    }
    r->body.append(data, n);
    return n;
  }
};

CurlHttp::CurlHttp() {
  global_ok_ = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (global_ok_) multi_ = curl_multi_init();
}

CurlHttp::~CurlHttp() {
  for (auto& [id, req] : requests_) curl_multi_remove_handle(as_multi(multi_), req->easy);
  requests_.clear();
  if (multi_ != nullptr) curl_multi_cleanup(as_multi(multi_));
  if (global_ok_) curl_global_cleanup();
}

bool CurlHttp::url_allowed(const std::string& url) {
  CURLU* u = curl_url();
  if (u == nullptr) return false;
  const bool ok = check_url(u, url) != Scheme::kRefused;
  curl_url_cleanup(u);
  return ok;
}

int CurlHttp::send(const HttpRequest& req, Callback done) {
  if (multi_ == nullptr || !valid_method(req.method) || !(req.timeout_s > 0.0)) return 0;
  if (!std::all_of(req.headers.begin(), req.headers.end(), valid_header)) return 0;

  auto r = std::make_unique<Request>();
  r->url = curl_url();
  r->easy = curl_easy_init();
  if (r->url == nullptr || r->easy == nullptr) return 0;
  const Scheme scheme = check_url(r->url, req.url);
  if (scheme == Scheme::kRefused) return 0;

  for (const std::string& h : req.headers) {
    curl_slist* grown = curl_slist_append(r->headers, h.c_str());
    if (grown == nullptr) return 0;
    r->headers = grown;
  }
  // The server should answer at once instead of being asked to continue.
  curl_slist* grown = curl_slist_append(r->headers, "Expect:");
  if (grown == nullptr) return 0;
  r->headers = grown;

  r->max_body = req.max_body;
  r->done = std::move(done);
  CURL* e = r->easy;
  const char* protocols = scheme == Scheme::kHttps ? "https" : "http";
  const double ms = std::min(req.timeout_s * 1000.0, 24.0 * 3600.0 * 1000.0);
  bool ok = curl_easy_setopt(e, CURLOPT_CURLU, r->url) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, std::lround(ms))) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_HTTPHEADER, r->headers) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_USERAGENT, "quellmark/" QUELLMARK_VERSION) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Request::on_data) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_WRITEDATA, r.get()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_PRIVATE, r.get()) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_ERRORBUFFER, r->error) == CURLE_OK;
  // A known oversized reply is refused from its headers; curl reads 0 as no limit.
  if (ok && req.max_body > 0) {
    ok = curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                          static_cast<curl_off_t>(std::min<size_t>(req.max_body, LLONG_MAX))) ==
         CURLE_OK;
  }
  // A proxy from the environment must not see the loopback test traffic.
  if (ok && scheme == Scheme::kLoopbackHttp)
    ok = curl_easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;
  if (ok) {
    if (req.method == "GET") {
      ok = curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else if (req.method == "HEAD") {
      ok = curl_easy_setopt(e, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else {
      ok = curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                            static_cast<curl_off_t>(req.body.size())) == CURLE_OK &&
           curl_easy_setopt(e, CURLOPT_COPYPOSTFIELDS, req.body.c_str()) == CURLE_OK;
      if (ok && req.method != "POST") {
        ok = curl_easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str()) == CURLE_OK;
      }
    }
  }
  if (!ok) return 0;

  int id = next_id_;
  while (requests_.count(id) != 0) id = id == INT_MAX ? 1 : id + 1;
  next_id_ = id == INT_MAX ? 1 : id + 1;
  r->id = id;
  if (curl_multi_add_handle(as_multi(multi_), e) != CURLM_OK) return 0;
  requests_.emplace(id, std::move(r));
  return id;
}

void CurlHttp::cancel(int id) {
  for (Finished& f : finished_) {
    if (f.id == id) f.cancelled = true;
  }
  auto it = requests_.find(id);
  if (it == requests_.end()) return;
  curl_multi_remove_handle(as_multi(multi_), it->second->easy);
  requests_.erase(it);
}

void CurlHttp::poll() {
  if (multi_ == nullptr || polling_) return;
  polling_ = true;
  int running = 0;
  curl_multi_perform(as_multi(multi_), &running);

  int left = 0;
  while (CURLMsg* msg = curl_multi_info_read(as_multi(multi_), &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode result = msg->data.result;
    Request* r = nullptr;
    curl_easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
    curl_multi_remove_handle(as_multi(multi_), easy);
    if (r == nullptr) continue;

    Finished f;
    f.id = r->id;
    f.done = std::move(r->done);
    if (result == CURLE_OK) {
      long code = 0;
      curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      f.response.status = static_cast<int>(code);
      f.response.body = std::move(r->body);
    } else if (r->too_large || result == CURLE_FILESIZE_EXCEEDED) {
      f.response.error = "reply larger than " + std::to_string(r->max_body) + " bytes";
    } else {
      f.response.error = r->error[0] != '\0' ? r->error : curl_easy_strerror(result);
    }
    requests_.erase(r->id);
    finished_.push_back(std::move(f));
  }

  // Callbacks may cancel entries further down this list; those are skipped.
  for (size_t i = 0; i < finished_.size(); ++i) {
    if (finished_[i].cancelled || !finished_[i].done) continue;
    Callback done = std::move(finished_[i].done);
    const HttpResponse response = std::move(finished_[i].response);
    done(response);
  }
  finished_.clear();
  polling_ = false;
}

}  // namespace platform
