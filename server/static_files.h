// The browser build's files as the service serves them from one folder: each
// file is read once and kept in memory with the compressed copies the build
// wrote beside it (name.br, name.gz), and a request gets the copy its
// Accept-Encoding allows, never one compressed on the spot. Every reply names
// its version (ETag) and how long it may be kept: files whose names carry
// their content's hash for ever, the rest (the page, the manifest, the
// service worker) only after asking again, which If-None-Match answers with
// 304. Only the folder's own files are served: no dot files, no link that
// leads out of it, no name with control characters.
#pragma once

#include <httplib.h>
#include <sys/types.h>

#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace server {

class StaticFiles {
 public:
  // Serves the folder dir; false with a reason when it is not a folder.
  bool open(const std::string& dir, std::string& error);

  // A GET or HEAD of a path in the folder ("/" is "/index.html").
  void serve(const httplib::Request& req, httplib::Response& res);

  // Whether a request path may name a file of the folder at all.
  bool path_ok(const std::string& path) const;

  // A name that carries its content's hash ("quellmark.0123abcd.wasm") never
  // changes its content: it may be kept for a year without asking.
  static bool hashed_name(const std::string& name);

  // Which of the encodings the client allows, best first: "br", "gzip", "".
  static std::vector<std::string> accepted_encodings(const std::string& accept_encoding);

 private:
  struct Copy {
    std::shared_ptr<const std::string> bytes;
    std::string etag;
  };
  struct Entry {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    int64_t mtime_ns = 0;
    Copy plain, br, gz;
  };
  std::shared_ptr<const Entry> entry_for(const std::string& real_path);

  std::string root_;  // the folder with every link resolved
  std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<const Entry>> cache_;
};

}  // namespace server
