// Serving the browser build's folder: path checks, the kept copies of each
// file and its precompressed siblings, the choice of encoding, versions and
// cache lifetimes.
#include "server/static_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace server {
namespace {

// Content types of the files a browser build is made of.
constexpr std::pair<const char*, const char*> FILE_TYPES[] = {
    {"html", "text/html; charset=utf-8"},
    {"htm", "text/html; charset=utf-8"},
    {"js", "text/javascript; charset=utf-8"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"wasm", "application/wasm"},
    {"data", "application/octet-stream"},
    {"css", "text/css; charset=utf-8"},
    {"json", "application/json"},
    {"txt", "text/plain; charset=utf-8"},
    {"png", "image/png"},
    {"svg", "image/svg+xml"},
    {"ico", "image/x-icon"},
    {"ttf", "font/ttf"},
    {"woff2", "font/woff2"},
    {"webmanifest", "application/manifest+json"},
};

// Larger files are not the build's; they are not kept in memory.
constexpr off_t FILE_MAX_BYTES = 64 * 1024 * 1024;
// A build is a dozen files; copies of files that earlier builds left are
// dropped all at once when there are more than this.
constexpr size_t KEPT_FILES_MAX = 256;

constexpr const char* CACHE_FOR_EVER = "public, max-age=31536000, immutable";
constexpr const char* CACHE_ASK_AGAIN = "no-cache";

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

std::string trimmed(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
  while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
  return s.substr(a, b - a);
}

const char* content_type(const std::string& name) {
  const size_t dot = name.rfind('.');
  const std::string ext = dot == std::string::npos ? "" : lower(name.substr(dot + 1));
  for (const auto& [e, type] : FILE_TYPES)
    if (ext == e) return type;
  return "application/octet-stream";
}

// 64-bit FNV-1a: a version tag of the content, not a secret.
std::string content_tag(const std::string& bytes) {
  uint64_t h = 14695981039346656037ull;
  for (const char c : bytes) {
    h ^= uint8_t(c);
    h *= 1099511628211ull;
  }
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
}

bool read_whole(const std::string& path, std::string& out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream s;
  s << in.rdbuf();
  if (in.bad()) return false;
  out = std::move(s).str();
  return true;
}

int64_t mtime_ns(const struct stat& st) {
  return int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

// A compressed sibling counts only when it was written after the file itself:
// an older one belongs to an older build.
std::shared_ptr<const std::string> sibling(const std::string& path, const struct stat& of) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > FILE_MAX_BYTES ||
      mtime_ns(st) < mtime_ns(of))
    return nullptr;
  std::string bytes;
  if (!read_whole(path, bytes)) return nullptr;
  return std::make_shared<const std::string>(std::move(bytes));
}

// Whether an If-None-Match header names this version (or any, with "*");
// a weak tag matches its strong self.
bool names_version(const std::string& header, const std::string& etag) {
  std::stringstream list(header);
  std::string tag;
  while (std::getline(list, tag, ',')) {
    tag = trimmed(tag);
    if (tag == "*") return true;
    if (tag.rfind("W/", 0) == 0) tag.erase(0, 2);
    if (tag == etag) return true;
  }
  return false;
}

}  // namespace

bool StaticFiles::open(const std::string& dir, std::string& error) {
  struct stat st {};
  char* real = ::realpath(dir.c_str(), nullptr);
  if (!real || ::stat(real, &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::free(real);
    error = "cannot serve " + dir + ": not a folder";
    return false;
  }
  root_ = real;
  std::free(real);
  return true;
}

bool StaticFiles::path_ok(const std::string& path) const {
  if (path.empty() || path.front() != '/') return false;
  if (std::any_of(path.begin(), path.end(), [](char c) { return uint8_t(c) < 0x20 || c == 0x7f; }))
    return false;
  // No dot files, and so no "." or ".." either.
  for (size_t slash = path.find('/'); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    if (slash + 1 < path.size() && path[slash + 1] == '.') return false;
  }
  return true;
}

bool StaticFiles::hashed_name(const std::string& name) {
  // base.HASH.ext, the hash of at least 8 lower-case hexadecimal digits.
  const size_t last = name.rfind('.');
  if (last == std::string::npos || last == 0) return false;
  const size_t prev = name.rfind('.', last - 1);
  if (prev == std::string::npos || prev == 0) return false;
  const std::string hash = name.substr(prev + 1, last - prev - 1);
  return hash.size() >= 8 && std::all_of(hash.begin(), hash.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
         });
}

std::vector<std::string> StaticFiles::accepted_encodings(const std::string& accept_encoding) {
  bool br = false, gzip = false, any = false;
  bool br_named = false, gzip_named = false;
  std::stringstream list(accept_encoding);
  std::string item;
  while (std::getline(list, item, ',')) {
    const size_t semi = item.find(';');
    const std::string coding = lower(trimmed(item.substr(0, semi)));
    bool allowed = true;
    if (semi != std::string::npos) {
      const std::string param = lower(trimmed(item.substr(semi + 1)));
      if (param.rfind("q=", 0) == 0) allowed = std::strtod(param.c_str() + 2, nullptr) > 0.0;
    }
    if (coding == "br") {
      br = allowed;
      br_named = true;
    } else if (coding == "gzip" || coding == "x-gzip") {
      gzip = allowed;
      gzip_named = true;
    } else if (coding == "*") {
      any = allowed;
    }
  }
  std::vector<std::string> out;
  if (br || (any && !br_named)) out.push_back("br");
  if (gzip || (any && !gzip_named)) out.push_back("gzip");
  return out;
}

std::shared_ptr<const StaticFiles::Entry> StaticFiles::entry_for(const std::string& real_path) {
  struct stat st {};
  if (::stat(real_path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > FILE_MAX_BYTES)
    return nullptr;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    const auto it = cache_.find(real_path);
    if (it != cache_.end() && it->second->dev == st.st_dev && it->second->ino == st.st_ino &&
        it->second->size == st.st_size && it->second->mtime_ns == mtime_ns(st))
      return it->second;
  }
  // Read outside the lock: two first requests may both read; either copy is right.
  auto e = std::make_shared<Entry>();
  e->dev = st.st_dev;
  e->ino = st.st_ino;
  e->size = st.st_size;
  e->mtime_ns = mtime_ns(st);
  std::string bytes;
  if (!read_whole(real_path, bytes)) return nullptr;
  const std::string tag = content_tag(bytes);
  e->plain = {std::make_shared<const std::string>(std::move(bytes)), "\"" + tag + "\""};
  e->br = {sibling(real_path + ".br", st), "\"" + tag + "-br\""};
  e->gz = {sibling(real_path + ".gz", st), "\"" + tag + "-gz\""};
  std::lock_guard<std::mutex> hold(mutex_);
  if (cache_.size() >= KEPT_FILES_MAX && !cache_.count(real_path)) cache_.clear();
  cache_[real_path] = e;
  return e;
}

void StaticFiles::serve(const httplib::Request& req, httplib::Response& res) {
  res.status = 404;
  if (root_.empty() || !path_ok(req.path)) return;
  std::string path = req.path;
  if (path.back() == '/') path += "index.html";
  char* real = ::realpath((root_ + path).c_str(), nullptr);
  if (!real) return;
  const std::string found(real);
  std::free(real);
  // A link may not lead out of the folder.
  if (found.rfind(root_ + "/", 0) != 0) return;
  const auto entry = entry_for(found);
  if (!entry) return;

  const Copy* copy = &entry->plain;
  std::string encoding;
  for (const std::string& e : accepted_encodings(req.get_header_value("Accept-Encoding"))) {
    const Copy& c = e == "br" ? entry->br : entry->gz;
    if (c.bytes) {
      copy = &c;
      encoding = e;
      break;
    }
  }
  const std::string name = path.substr(path.rfind('/') + 1);
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", hashed_name(name) ? CACHE_FOR_EVER : CACHE_ASK_AGAIN);
  res.set_header("ETag", copy->etag);
  if (entry->br.bytes || entry->gz.bytes) res.set_header("Vary", "Accept-Encoding");
  if (names_version(req.get_header_value("If-None-Match"), copy->etag)) {
    res.status = 304;
    return;
  }
  res.status = 200;
  if (!encoding.empty()) res.set_header("Content-Encoding", encoding);
  // Handed over as a provider of known length, which the library sends as it
  // is (it compresses only bodies and chunked providers itself).
  std::shared_ptr<const std::string> bytes = copy->bytes;
  // (A provider of no bytes would never be asked, and the reply never end.)
  if (bytes->empty()) return res.set_content(std::string(), content_type(name));
  res.set_content_provider(bytes->size(), content_type(name),
                           [bytes](size_t offset, size_t length, httplib::DataSink& sink) {
                             return sink.write(bytes->data() + offset,
                                               std::min(length, bytes->size() - offset));
                           });
}

}  // namespace server
