// libcurl behind the Http seam. Every transfer is an easy handle in one multi
// handle; poll() runs it without blocking, so the frame never waits on the
// network. The address is parsed once with curl's own URL parser and that
// parsed form is what the transfer uses, so the checked host is the one
// contacted. The library's functions are looked up with dlopen/dlsym into a
// table, opened once per process and kept open.
#include "platform/system/curl_http.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <netinet/in.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>

#ifndef QUELLMARK_VERSION
#define QUELLMARK_VERSION "dev"
#endif

namespace platform {

// The libcurl functions this file uses, as found in the opened library.
struct CurlApi {
  decltype(&::curl_global_init) global_init = nullptr;
  decltype(&::curl_global_cleanup) global_cleanup = nullptr;
  decltype(&::curl_multi_init) multi_init = nullptr;
  decltype(&::curl_multi_cleanup) multi_cleanup = nullptr;
  decltype(&::curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&::curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&::curl_multi_perform) multi_perform = nullptr;
  decltype(&::curl_multi_info_read) multi_info_read = nullptr;
  decltype(&::curl_easy_init) easy_init = nullptr;
  decltype(&::curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&::curl_easy_setopt) easy_setopt = nullptr;
  decltype(&::curl_easy_getinfo) easy_getinfo = nullptr;
  decltype(&::curl_easy_strerror) easy_strerror = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_cleanup) url_cleanup = nullptr;
  decltype(&::curl_url_set) url_set = nullptr;
  decltype(&::curl_url_get) url_get = nullptr;
  decltype(&::curl_free) free = nullptr;
  decltype(&::curl_slist_append) slist_append = nullptr;
  decltype(&::curl_slist_free_all) slist_free_all = nullptr;
};

namespace {

template <class Fn>
bool find_symbol(void* lib, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(lib, name));
  return fn != nullptr;
}

// Opens the library and finds every function, or gives nullptr. Each library
// name is tried once per process; the handle stays open to the end.
const CurlApi* curl_api(const std::string& library) {
  static std::mutex mu;
  static std::map<std::string, std::unique_ptr<CurlApi>> opened;
  std::lock_guard<std::mutex> lock(mu);
  auto found = opened.find(library);
  if (found != opened.end()) return found->second.get();
  std::unique_ptr<CurlApi>& slot = opened[library];
  // Bound now, on whichever thread opens it, so no later call pays for it.
  void* lib = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (lib == nullptr) return nullptr;
  auto api = std::make_unique<CurlApi>();
  CurlApi& a = *api;
  const bool all =
      find_symbol(lib, "curl_global_init", a.global_init) &&
      find_symbol(lib, "curl_global_cleanup", a.global_cleanup) &&
      find_symbol(lib, "curl_multi_init", a.multi_init) &&
      find_symbol(lib, "curl_multi_cleanup", a.multi_cleanup) &&
      find_symbol(lib, "curl_multi_add_handle", a.multi_add_handle) &&
      find_symbol(lib, "curl_multi_remove_handle", a.multi_remove_handle) &&
      find_symbol(lib, "curl_multi_perform", a.multi_perform) &&
      find_symbol(lib, "curl_multi_info_read", a.multi_info_read) &&
      find_symbol(lib, "curl_easy_init", a.easy_init) &&
      find_symbol(lib, "curl_easy_cleanup", a.easy_cleanup) &&
      find_symbol(lib, "curl_easy_setopt", a.easy_setopt) &&
      find_symbol(lib, "curl_easy_getinfo", a.easy_getinfo) &&
      find_symbol(lib, "curl_easy_strerror", a.easy_strerror) &&
      find_symbol(lib, "curl_url", a.url) && find_symbol(lib, "curl_url_cleanup", a.url_cleanup) &&
      find_symbol(lib, "curl_url_set", a.url_set) && find_symbol(lib, "curl_url_get", a.url_get) &&
      find_symbol(lib, "curl_free", a.free) &&
      find_symbol(lib, "curl_slist_append", a.slist_append) &&
      find_symbol(lib, "curl_slist_free_all", a.slist_free_all);
  if (!all) return nullptr;
  slot = std::move(api);
  return slot.get();
}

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

std::string url_part(const CurlApi& api, CURLU* u, CURLUPart part) {
  char* text = nullptr;
  if (api.url_get(u, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
  std::string out = text;
  api.free(text);
  return out;
}

enum class Scheme { kRefused, kHttps, kLoopbackHttp };

Scheme check_url(const CurlApi& api, CURLU* u, const std::string& url) {
  if (url.empty()) return Scheme::kRefused;
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f) return Scheme::kRefused;
  }
  // Without a default scheme curl refuses addresses that do not name one,
  // rather than guessing plain http.
  if (api.url_set(u, CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return Scheme::kRefused;
  const std::string scheme = lower(url_part(api, u, CURLUPART_SCHEME));
  const std::string host = url_part(api, u, CURLUPART_HOST);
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
  explicit Request(const CurlApi& a) : api(a) {}
  const CurlApi& api;
  int id = 0;
  CURL* easy = nullptr;
  CURLU* url = nullptr;
  curl_slist* headers = nullptr;
  std::string body;
  size_t max_body = 0;
  bool too_large = false;
  std::vector<std::pair<std::string, std::string>> reply_headers;
  size_t header_bytes = 0;
  Callback done;
  char error[CURL_ERROR_SIZE] = {};

  ~Request() {
    if (easy != nullptr) api.easy_cleanup(easy);
    if (url != nullptr) api.url_cleanup(url);
    if (headers != nullptr) api.slist_free_all(headers);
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

  // One header line at a time; a status line starts the headers of a new
  // reply. Lines past a few kilobytes are not kept (the transfer goes on).
  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* r = static_cast<Request*>(user);
    const size_t n = size * count;
    std::string_view line(data, n);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.substr(0, 5) == "HTTP/") {
      r->reply_headers.clear();
      r->header_bytes = 0;
      return n;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) return n;
    r->header_bytes += line.size();
    if (r->header_bytes > kMaxHeaderBytes || r->reply_headers.size() >= kMaxHeaders) return n;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
      value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    r->reply_headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    return n;
  }
  static constexpr size_t kMaxHeaderBytes = 16 * 1024;
  static constexpr size_t kMaxHeaders = 64;
};

CurlHttp::CurlHttp(Loading loading, std::string library) : library_(std::move(library)) {
  if (loading == Loading::Now) {
    open_library(library_);
  } else {
    load_done_ = false;
  }
}

void CurlHttp::start_loading() {
  if (load_done_.load(std::memory_order_acquire) || loader_.joinable()) return;
  loader_ = std::thread([this] { open_library(library_); });
}

CurlHttp::~CurlHttp() {
  if (loader_.joinable()) loader_.join();
  waiting_.clear();
  for (auto& [id, req] : requests_) api_->multi_remove_handle(as_multi(multi_), req->easy);
  requests_.clear();
  if (multi_ != nullptr) api_->multi_cleanup(as_multi(multi_));
  if (global_ok_) api_->global_cleanup();
}

void CurlHttp::open_library(const std::string& library) {
  // Only this thread writes these until load_done_ says they are ready.
  if (const CurlApi* api = curl_api(library)) {
    global_ok_ = api->global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    if (global_ok_) multi_ = api->multi_init();
    api_ = api;
  }
  load_done_.store(true, std::memory_order_release);
}

bool CurlHttp::loaded() {
  if (!load_done_.load(std::memory_order_acquire)) return false;
  if (loader_.joinable()) loader_.join();
  return true;
}

bool CurlHttp::available() {
  return loaded() && multi_ != nullptr;
}

bool CurlHttp::url_allowed(const std::string& url) {
  const CurlApi* api = curl_api(kLibrary);
  if (api == nullptr) return false;
  CURLU* u = api->url();
  if (u == nullptr) return false;
  const bool ok = check_url(*api, u, url) != Scheme::kRefused;
  api->url_cleanup(u);
  return ok;
}

int CurlHttp::new_id() {
  int id = next_id_;
  auto taken = [this](int i) {
    return requests_.count(i) != 0 || std::any_of(waiting_.begin(), waiting_.end(),
                                                  [i](const Waiting& w) { return w.id == i; });
  };
  while (taken(id)) id = id == INT_MAX ? 1 : id + 1;
  next_id_ = id == INT_MAX ? 1 : id + 1;
  return id;
}

int CurlHttp::send(const HttpRequest& req, Callback done) {
  if (!valid_method(req.method) || !(req.timeout_s > 0.0)) return 0;
  if (!std::all_of(req.headers.begin(), req.headers.end(), valid_header)) return 0;
  if (!loaded()) {
    const int id = new_id();
    waiting_.push_back(Waiting{id, req, std::move(done)});
    return id;
  }
  if (multi_ == nullptr) return 0;
  const int id = new_id();
  return start(id, req, done) ? id : 0;
}

bool CurlHttp::start(int id, const HttpRequest& req, Callback& done) {
  const CurlApi& api = *api_;
  auto r = std::make_unique<Request>(api);
  r->url = api.url();
  r->easy = api.easy_init();
  if (r->url == nullptr || r->easy == nullptr) return false;
  const Scheme scheme = check_url(api, r->url, req.url);
  if (scheme == Scheme::kRefused) return false;

  for (const std::string& h : req.headers) {
    curl_slist* grown = api.slist_append(r->headers, h.c_str());
    if (grown == nullptr) return false;
    r->headers = grown;
  }
  // The server should answer at once instead of being asked to continue.
  curl_slist* grown = api.slist_append(r->headers, "Expect:");
  if (grown == nullptr) return false;
  r->headers = grown;

  r->max_body = req.max_body;
  CURL* e = r->easy;
  const char* protocols = scheme == Scheme::kHttps ? "https" : "http";
  const double ms = std::min(req.timeout_s * 1000.0, 24.0 * 3600.0 * 1000.0);
  bool ok = api.easy_setopt(e, CURLOPT_CURLU, r->url) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_PROTOCOLS_STR, protocols) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, protocols) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(1L, std::lround(ms))) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_HTTPHEADER, r->headers) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_USERAGENT, "quellmark/" QUELLMARK_VERSION) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_WRITEFUNCTION, &Request::on_data) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_WRITEDATA, r.get()) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_HEADERFUNCTION, &Request::on_header) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_HEADERDATA, r.get()) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_PRIVATE, r.get()) == CURLE_OK &&
            api.easy_setopt(e, CURLOPT_ERRORBUFFER, r->error) == CURLE_OK;
  // A known oversized reply is refused from its headers; curl reads 0 as no limit.
  if (ok && req.max_body > 0) {
    ok = api.easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                         static_cast<curl_off_t>(std::min<size_t>(req.max_body, LLONG_MAX))) ==
         CURLE_OK;
  }
  // A proxy from the environment must not see the loopback test traffic.
  if (ok && scheme == Scheme::kLoopbackHttp) ok = api.easy_setopt(e, CURLOPT_PROXY, "") == CURLE_OK;
  if (ok) {
    if (req.method == "GET") {
      ok = api.easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK;
    } else if (req.method == "HEAD") {
      ok = api.easy_setopt(e, CURLOPT_NOBODY, 1L) == CURLE_OK;
    } else {
      ok = api.easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE,
                           static_cast<curl_off_t>(req.body.size())) == CURLE_OK &&
           api.easy_setopt(e, CURLOPT_COPYPOSTFIELDS, req.body.c_str()) == CURLE_OK;
      if (ok && req.method != "POST") {
        ok = api.easy_setopt(e, CURLOPT_CUSTOMREQUEST, req.method.c_str()) == CURLE_OK;
      }
    }
  }
  if (!ok) return false;

  r->id = id;
  if (api.multi_add_handle(as_multi(multi_), e) != CURLM_OK) return false;
  r->done = std::move(done);  // only now: a request that did not start keeps its callback
  requests_.emplace(id, std::move(r));
  return true;
}

// The requests sent while the library loaded start now, in the order sent; one
// that cannot start ends like a request that found no network.
void CurlHttp::start_waiting() {
  std::vector<Waiting> waiting = std::move(waiting_);
  waiting_.clear();
  for (Waiting& w : waiting) {
    if (multi_ != nullptr && start(w.id, w.request, w.done)) continue;
    Finished f;
    f.id = w.id;
    f.done = std::move(w.done);
    f.response.error = multi_ != nullptr ? "request refused" : "the network library is missing";
    finished_.push_back(std::move(f));
  }
}

void CurlHttp::cancel(int id) {
  for (Finished& f : finished_) {
    if (f.id == id) f.cancelled = true;
  }
  std::erase_if(waiting_, [id](const Waiting& w) { return w.id == id; });
  auto it = requests_.find(id);
  if (it == requests_.end()) return;
  api_->multi_remove_handle(as_multi(multi_), it->second->easy);
  requests_.erase(it);
}

void CurlHttp::poll() {
  if (polling_ || !loaded()) return;
  polling_ = true;
  if (!waiting_.empty()) start_waiting();
  int left = 0;
  CURLMsg* msg = nullptr;
  if (multi_ != nullptr) {
    int running = 0;
    api_->multi_perform(as_multi(multi_), &running);
    msg = api_->multi_info_read(as_multi(multi_), &left);
  }
  for (; msg != nullptr; msg = api_->multi_info_read(as_multi(multi_), &left)) {
    if (msg->msg != CURLMSG_DONE) continue;
    CURL* easy = msg->easy_handle;
    const CURLcode result = msg->data.result;
    Request* r = nullptr;
    api_->easy_getinfo(easy, CURLINFO_PRIVATE, reinterpret_cast<char**>(&r));
    api_->multi_remove_handle(as_multi(multi_), easy);
    if (r == nullptr) continue;

    Finished f;
    f.id = r->id;
    f.done = std::move(r->done);
    if (result == CURLE_OK) {
      long code = 0;
      api_->easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
      f.response.status = static_cast<int>(code);
      f.response.body = std::move(r->body);
      f.response.headers = std::move(r->reply_headers);
    } else if (r->too_large || result == CURLE_FILESIZE_EXCEEDED) {
      f.response.error = "reply larger than " + std::to_string(r->max_body) + " bytes";
    } else {
      f.response.error = r->error[0] != '\0' ? r->error : api_->easy_strerror(result);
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
