// Files, HTTP, device and console for the browser build. The JavaScript they
// lean on (the write-back of the data folder, the page's inputs) lives in
// web_runtime.js.
#include "platform/web/web_services.h"

#include <emscripten.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/web/web_urls.h"

namespace platform {

namespace {

// clang-format off
EM_JS(void, ql_fs_touch_and_persist, (const char* path, int generations), {
  QL.touchAndPersist(UTF8ToString(path), !!generations);
});
EM_JS(void, ql_fs_forget, (const char* path), { QL.forgetForLeaving(UTF8ToString(path)); });
EM_JS(void, ql_fs_persist, (), { QL.persist(); });
EM_JS(int, ql_fs_locked, (), { return QL.dataLocked === false ? 0 : 1; });
EM_JS(int, ql_dev_touch, (), {
  return (('ontouchstart' in window) || navigator.maxTouchPoints > 0) ? 1 : 0;
});
EM_JS(void, ql_dev_agent, (char* out, int cap), { stringToUTF8(navigator.userAgent || "", out, cap); });
EM_JS(void, ql_dev_open, (const char* url), { window.open(UTF8ToString(url), '_blank', 'noopener'); });
EM_JS(void, ql_dev_vibrate, (int ms), { if (navigator.vibrate) navigator.vibrate(ms); });
// 2: the share sheet is asked for, 1: the text goes to the clipboard, 0: neither is there.
// Either answers later; a sheet closed unshared or a clipboard refused is no trouble to the game.
EM_JS(int, ql_dev_share, (const char* s), {
  const text = UTF8ToString(s);
  if (navigator.share) {
    navigator.share({text: text}).catch(() => {});
    return 2;
  }
  if (navigator.clipboard && navigator.clipboard.writeText) {
    navigator.clipboard.writeText(text).catch(() => {});
    return 1;
  }
  return 0;
});
EM_JS(void, ql_dev_random, (uint8_t* out, int n), {
  crypto.getRandomValues(HEAPU8.subarray(out, out + n));
});
EM_JS(void, ql_dev_insets, (double* out), { QL.insets(out); });
EM_JS(void, ql_dev_text_input, (int on), { QL.textInput(!!on); });
EM_JS(void, ql_con_line, (const char* s, int error), { QL.consoleLine(UTF8ToString(s), !!error); });
EM_JS(void, ql_con_exit, (int status), { QL.exited(status); });
// clang-format on

// The one HTTP service of the page, for the fetch callbacks.
WebHttp* live_http = nullptr;

bool printable_ascii(const std::string& s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

}  // namespace

// --- WebFiles ---

bool WebFiles::exists(const std::string& name) {
  if (!web_file_name_ok(name)) return false;
  struct stat st {};
  return ::stat(path_of(name).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::optional<std::string> WebFiles::read(const std::string& name, size_t max_bytes) {
  if (!web_file_name_ok(name)) return std::nullopt;
  struct stat st {};
  const std::string path = path_of(name);
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (size_t(st.st_size) > max_bytes) return std::nullopt;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  std::string out(size_t(st.st_size), '\0');
  const size_t got = out.empty() ? 0 : std::fread(out.data(), 1, out.size(), f);
  const bool more = std::fgetc(f) != EOF;
  std::fclose(f);
  if (got != out.size() || more) return std::nullopt;
  return out;
}

bool WebFiles::write_file(const std::string& path, const std::string& bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool written =
      bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  if (std::fclose(f) != 0 || !written) {
    ::unlink(path.c_str());
    return false;
  }
  return true;
}

bool WebFiles::write_atomic(const std::string& name, const std::string& bytes) {
  if (!web_file_name_ok(name)) return false;
  const std::string path = path_of(name), tmp = path + ".tmp";
  if (!write_file(tmp, bytes)) return false;
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  ql_fs_touch_and_persist(path.c_str(), 0);
  return true;
}

std::vector<std::string> WebFiles::generations(const std::string& name) {
  std::vector<std::string> out;
  for (const char* suffix : {"", ".1", ".2"}) {
    if (exists(name + suffix)) out.push_back(name + suffix);
  }
  return out;
}

uint64_t WebFiles::save_generation(const std::string& name, MakeBytes make_bytes, int64_t) {
  SaveOutcome out{++last_ticket_, SaveOutcome::Status::Written, {}, {}};
  const auto bytes = make_bytes ? make_bytes() : std::nullopt;
  const std::string path = path_of(name), tmp = path + ".tmp";
  if (!web_file_name_ok(name) || !bytes) {
    out.status = SaveOutcome::Status::Failed;
    out.reason = "the save could not be made";
    out.detail = "making the bytes of " + name + " failed";
  } else if (!write_file(tmp, *bytes)) {
    out.status = SaveOutcome::Status::Failed;
    out.reason = "the browser's storage is full";
    out.detail = "writing " + tmp + " failed";
  } else {
    // The older saves move down only once the new one is written.
    if (exists(name)) {
      if (exists(name + ".1")) std::rename((path + ".1").c_str(), (path + ".2").c_str());
      std::rename(path.c_str(), (path + ".1").c_str());
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
      ::unlink(tmp.c_str());
      out.status = SaveOutcome::Status::Failed;
      out.reason = "the file could not be written";
      out.detail = "renaming " + tmp + " failed";
    }
    ql_fs_touch_and_persist(path.c_str(), 1);
  }
  outcomes_.push_back(std::move(out));
  return last_ticket_;
}

std::vector<SaveOutcome> WebFiles::take_save_outcomes() {
  std::vector<SaveOutcome> out;
  out.swap(outcomes_);
  return out;
}

bool WebFiles::remove(const std::string& name) {
  if (!web_file_name_ok(name)) return false;
  if (::unlink(path_of(name).c_str()) != 0) return !exists(name);
  ql_fs_forget(path_of(name).c_str());
  ql_fs_persist();
  return true;
}

DirLock WebFiles::lock_dir() {
  return ql_fs_locked() ? DirLock::Held : DirLock::Busy;
}

// --- WebHttp ---

namespace {

// The reply's headers, a few kilobytes at most (the game reads one or two).
std::vector<std::pair<std::string, std::string>> reply_headers(emscripten_fetch_t* fetch) {
  std::vector<std::pair<std::string, std::string>> out;
  const size_t len = emscripten_fetch_get_response_headers_length(fetch);
  if (len == 0 || len > 16 * 1024) return out;
  std::string text(len + 1, '\0');
  emscripten_fetch_get_response_headers(fetch, text.data(), text.size());
  text.resize(std::strlen(text.c_str()));
  size_t at = 0;
  while (at < text.size() && out.size() < 64) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
    const size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string value = line.substr(colon + 1);
    value.erase(0, value.find_first_not_of(" \t"));
    out.emplace_back(line.substr(0, colon), value);
  }
  return out;
}

}  // namespace

WebHttp::~WebHttp() {
  if (live_http == this) live_http = nullptr;
  auto pending = std::move(pending_);
  pending_.clear();
  for (auto& [id, p] : pending) emscripten_fetch_close(p.fetch);
}

int WebHttp::send(const HttpRequest& req, Callback done) {
  const std::string url = same_origin_url(req.url, QUELLMARK_SERVICE_ORIGIN, page_origin_);
  if (url.empty() || req.method.size() >= 31 || !web_url_allowed(url, page_origin_)) return 0;
  const int id = next_id_++;
  Pending& p = pending_[id];
  p.done = std::move(done);
  p.max_body = req.max_body;
  p.body = req.body;
  for (const std::string& h : req.headers) {
    const size_t colon = h.find(':');
    if (colon == std::string::npos || colon == 0) continue;
    std::string value = h.substr(colon + 1);
    value.erase(0, value.find_first_not_of(' '));
    p.header_store.push_back(h.substr(0, colon));
    p.header_store.push_back(value);
  }
  for (const std::string& s : p.header_store) p.headers.push_back(s.c_str());
  p.headers.push_back(nullptr);

  emscripten_fetch_attr_t attr;
  emscripten_fetch_attr_init(&attr);
  std::strncpy(attr.requestMethod, req.method.c_str(), sizeof attr.requestMethod - 1);
  attr.attributes = EMSCRIPTEN_FETCH_LOAD_TO_MEMORY;
  attr.onsuccess = on_finish;
  attr.onerror = on_finish;
  attr.timeoutMSecs = unsigned(std::clamp(req.timeout_s, 0.1, 600.0) * 1000.0);
  attr.requestHeaders = p.headers.data();
  if (!p.body.empty()) {
    attr.requestData = p.body.data();
    attr.requestDataSize = p.body.size();
  }
  attr.userData = reinterpret_cast<void*>(intptr_t(id));
  live_http = this;
  emscripten_fetch_t* fetch = emscripten_fetch(&attr, url.c_str());
  // A request that failed at once may have finished inside that call.
  auto it = pending_.find(id);
  if (it == pending_.end()) return id;
  if (!fetch) {
    pending_.erase(it);
    return 0;
  }
  it->second.fetch = fetch;
  return id;
}

void WebHttp::on_finish(emscripten_fetch_t* fetch) {
  // The fetch carries its request's id; a cancelled request is no longer
  // pending, and emscripten_fetch_close is already dealing with it.
  const int id = int(reinterpret_cast<intptr_t>(fetch->userData));
  if (!live_http || !live_http->pending_.count(id)) return;
  live_http->pending_[id].fetch = fetch;
  live_http->finish(id, fetch);
}

void WebHttp::finish(int id, emscripten_fetch_t* fetch) {
  Pending& p = pending_[id];
  HttpResponse r;
  // Status 0 is a failure before any reply; (unsigned short)-1 an abort.
  r.status = fetch->status == 0xffff ? 0 : int(fetch->status);
  if (r.status == 0) {
    r.error = fetch->statusText[0] ? fetch->statusText : "request failed";
  } else if (size_t(fetch->numBytes) > p.max_body) {
    r.status = 0;
    r.error = "reply too large";
  } else if (fetch->data && fetch->numBytes > 0) {
    r.body.assign(fetch->data, size_t(fetch->numBytes));
  }
  if (r.status != 0) r.headers = reply_headers(fetch);
  Finished f{id, std::move(r), std::move(p.done)};
  pending_.erase(id);
  emscripten_fetch_close(fetch);
  finished_.push_back(std::move(f));
}

void WebHttp::cancel(int id) {
  auto it = pending_.find(id);
  if (it != pending_.end()) {
    emscripten_fetch_t* fetch = it->second.fetch;
    pending_.erase(it);
    emscripten_fetch_close(fetch);
  }
  std::erase_if(finished_, [id](const Finished& f) { return f.id == id; });
}

void WebHttp::poll() {
  // A callback may send or cancel requests; each reply is taken off first.
  while (!finished_.empty()) {
    Finished f = std::move(finished_.front());
    finished_.pop_front();
    if (f.done) f.done(f.reply);
  }
}

// --- WebDevice ---

WebDevice::WebDevice() : touch_(ql_dev_touch() != 0) {}

std::string WebDevice::model_name() {
  char agent[256] = {};
  ql_dev_agent(agent, int(sizeof agent));
  const std::string raw = agent;
  std::string out;
  for (char c : raw) {
    if (out.size() >= 64) break;
    if (c >= ' ' && c < 0x7f) out.push_back(c);
  }
  return out.empty() ? "browser" : out;
}

bool WebDevice::open_url(const std::string& url) {
  if (url.empty() || !printable_ascii(url)) return false;
  ql_dev_open(url.c_str());
  return true;
}

void WebDevice::vibrate(int ms) {
  if (ms > 0) ql_dev_vibrate(std::min(ms, 5000));
}

Device::Shared WebDevice::share_text(const std::string& text) {
  switch (ql_dev_share(text.c_str())) {
    case 2:
      return Shared::Sheet;
    case 1:
      return Shared::Copied;
    default:
      return Shared::No;
  }
}

std::vector<uint8_t> WebDevice::secure_random(size_t n) {
  std::vector<uint8_t> out(n);
  // getRandomValues fills at most 64 KiB per call.
  for (size_t at = 0; at < n; at += 65536) {
    ql_dev_random(out.data() + at, int(std::min<size_t>(65536, n - at)));
  }
  return out;
}

Rect WebDevice::safe_area(Vec2 viewport) {
  // top, right, bottom, left in CSS pixels, then the CSS size of the canvas.
  double v[6] = {0, 0, 0, 0, 0, 0};
  ql_dev_insets(v);
  if (v[4] <= 0 || v[5] <= 0) return Rect{{0, 0}, viewport};
  const double k = viewport.x / v[4];  // logical pixels per CSS pixel
  const Vec2 pos{v[3] * k, v[0] * k};
  const Vec2 size{std::max(0.0, viewport.x - (v[1] + v[3]) * k),
                  std::max(0.0, viewport.y - (v[0] + v[2]) * k)};
  return Rect{pos, size};
}

void WebDevice::start_text_input() {
  ql_dev_text_input(1);
}
void WebDevice::stop_text_input() {
  ql_dev_text_input(0);
}

// --- WebConsole ---

void WebConsole::print_line(const std::string& line) {
  ql_con_line(line.c_str(), 0);
}
void WebConsole::print_error(const std::string& line) {
  ql_con_line(line.c_str(), 1);
}
void WebConsole::request_exit(int status) {
  if (!exit_requested) exit_status = status;
  exit_requested = true;
  ql_con_exit(exit_status);
}

}  // namespace platform
