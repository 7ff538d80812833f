// The browser's services behind the platform interfaces: files in the page's
// persistent storage, HTTP through the browser's fetch, what the device can
// tell or do through browser calls, and the console.
#pragma once

#include <emscripten/fetch.h>

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/platform.h"

namespace platform {

// The data directory is an IndexedDB-backed folder of emscripten's file
// system (mounted and loaded by web_runtime.js before the game starts). Files
// change in memory, then the folder is written back to the database in one
// transaction, so after a closed tab a file is either its old or its new
// self, never a part of one. Write-backs never overlap: one asked for while
// another runs follows it.
class WebFiles : public Files {
 public:
  explicit WebFiles(std::string dir) : dir_(std::move(dir)) {}

  std::string data_dir() override { return dir_; }
  bool exists(const std::string& name) override;
  std::optional<std::string> read(const std::string& name, size_t max_bytes) override;
  bool write_atomic(const std::string& name, const std::string& bytes) override;
  bool remove(const std::string& name) override;
  // Tabs of one browser share the folder: the page holds a Web Lock for its
  // life (taken before the game starts); Busy when another tab has it.
  DirLock lock_dir() override;
  // name and the two saves before it (name.1, name.2), those that are there.
  std::vector<std::string> generations(const std::string& name) override;
  // Written at once (a page has one thread): the new file beside the old,
  // then name.1 -> name.2, name -> name.1, the new one -> name, and all of it
  // written back in one transaction.
  using Files::save_generation;
  uint64_t save_generation(const std::string& name, MakeBytes make_bytes,
                           int64_t unix_time) override;
  std::vector<SaveOutcome> take_save_outcomes() override;

 private:
  std::string path_of(const std::string& name) const { return dir_ + "/" + name; }
  bool write_file(const std::string& path, const std::string& bytes);
  std::string dir_;
  uint64_t last_ticket_ = 0;
  std::vector<SaveOutcome> outcomes_;
};

class WebHttp : public Http {
 public:
  explicit WebHttp(std::string page_origin) : page_origin_(std::move(page_origin)) {}
  ~WebHttp() override;

  int send(const HttpRequest& req, Callback done) override;
  void cancel(int id) override;
  // Hands finished requests to their callbacks, on the frame's thread and time.
  void poll() override;

 private:
  struct Pending {
    emscripten_fetch_t* fetch = nullptr;
    Callback done;
    size_t max_body = 0;
    std::vector<std::string> header_store;  // keeps the C strings alive
    std::vector<const char*> headers;
    std::string body;
  };
  static void on_finish(emscripten_fetch_t* fetch);
  void finish(int id, emscripten_fetch_t* fetch);

  std::string page_origin_;
  int next_id_ = 1;
  std::map<int, Pending> pending_;
  struct Finished {
    int id = 0;
    HttpResponse reply;
    Callback done;
  };
  std::deque<Finished> finished_;
};

class WebDevice : public Device {
 public:
  WebDevice();
  bool is_mobile() override { return touch_; }
  // The build's "play" tag (QUELLMARK_PLAY_BUILD), as on the desktop.
  bool has_play_tag() override { return QUELLMARK_PLAY_TAG != 0; }
  // The browser's short description of the device, printable ASCII only.
  std::string model_name() override;
  // Opens the address in a new tab; refuses what is not plain printable ASCII.
  bool open_url(const std::string& url) override;
  void vibrate(int ms) override;
  std::vector<uint8_t> secure_random(size_t n) override;
  // The page's CSS safe-area insets (notch, rounded corners), in logical pixels.
  Rect safe_area(Vec2 viewport) override;
  void start_text_input() override;
  void stop_text_input() override;
  // The system's share sheet (navigator.share) where the browser has one, else the clipboard.
  Shared share_text(const std::string& text) override;

 private:
  bool touch_;
};

class WebConsole : public Console {
 public:
  void print_line(const std::string& line) override;
  void print_error(const std::string& line) override;
  void request_exit(int status) override;
  bool exit_requested = false;
  int exit_status = 0;
};

}  // namespace platform
