// The seam between the game and the machine: a plain struct of service
// interfaces. The apps (app/) build the real one from the libraries' wrappers
// under platform/; tests build one from fakes (tests/support).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/core/canvas.h"
#include "platform/core/geom.h"

namespace platform {

// How the platform tells the game about the application's lifecycle.
enum class Lifecycle { FocusLost, Minimised, QuitRequest, Back, WillEnterBackground };

// Wall clock and calendar.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t unix_time() = 0;  // seconds since 1970, UTC
  // The same with its fraction, for the save's time stamp.
  virtual double unix_seconds() { return double(unix_time()); }
  virtual std::string today_local() = 0;             // "YYYY-MM-DD"
  virtual std::string utc_date(int64_t unix_t) = 0;  // "YYYY-MM-DD"
};

// What became of one save handed to the writer (Files::save_generation).
struct SaveOutcome {
  enum class Status { Written, Replaced, Failed };
  uint64_t ticket = 0;
  Status status = Status::Written;
  std::string reason;  // when Failed: a few words for the player, such as "disk full"
  std::string detail;  // when Failed: the step, the file and the system's message
};

// The advisory lock on the data directory.
enum class DirLock { Held, Busy, Unavailable };

// Files in the per-user data directory. Names are plain file names, never paths.
class Files {
 public:
  virtual ~Files() = default;
  virtual std::string data_dir() = 0;
  virtual bool exists(const std::string& name) = 0;
  virtual std::optional<std::string> read(const std::string& name, size_t max_bytes) = 0;
  // Writes a fresh temporary file, syncs it and renames it over name; the old
  // file survives any failure.
  virtual bool write_atomic(const std::string& name, const std::string& bytes) = 0;
  virtual bool remove(const std::string& name) = 0;
  // After read() gave nothing: a few words for the player ("permission denied")
  // when the file is there but may not be opened, "" otherwise (missing, too
  // large or not a file as read() takes it).
  virtual std::string why_unreadable(const std::string& name) {
    (void)name;
    return {};
  }

  // The rest have plain defaults on the calls above, for a platform with one
  // thread and no folder of its own to lock: a save is then written at once.

  // Locks the data directory for as long as this object lives. Busy when
  // another program holds it; Held again when this object already does.
  virtual DirLock lock_dir() { return DirLock::Held; }
  // Renames name to name + "." + why + "-<unix_time>" (with a counter when
  // that is taken), never over another file: why says what is wrong with it,
  // "damaged" or "old". The new name, or "" when it stayed.
  virtual std::string move_aside(const std::string& name, int64_t unix_time,
                                 const std::string& why = "damaged") {
    const auto bytes = read(name, size_t{64} << 20);
    if (!bytes) return {};
    const std::string base = name + "." + why + "-" + std::to_string(unix_time);
    for (int k = 0; k < 100; ++k) {
      const std::string to = k == 0 ? base : base + "-" + std::to_string(k);
      if (exists(to)) continue;
      if (!write_atomic(to, *bytes)) return {};
      remove(name);
      return to;
    }
    return {};
  }
  // name and its kept older generations that are there, newest first.
  virtual std::vector<std::string> generations(const std::string& name) {
    if (exists(name)) return {name};
    return {};
  }
  // Makes the bytes with make_bytes and writes them as name, the previous
  // contents kept as older generations; unix_time is when the snapshot was
  // taken. make_bytes may run on a writer thread (it must touch nothing but
  // what it holds), and a save still waiting is replaced by a newer one.
  // Returns the save's ticket.
  using MakeBytes = std::function<std::optional<std::string>()>;
  virtual uint64_t save_generation(const std::string& name, MakeBytes make_bytes,
                                   int64_t unix_time) {
    (void)unix_time;
    SaveOutcome out{++last_ticket_, SaveOutcome::Status::Written, {}, {}};
    const auto bytes = make_bytes();
    if (!bytes || !write_atomic(name, *bytes)) {
      out.status = SaveOutcome::Status::Failed;
      out.reason = "the file could not be written";
      out.detail = "writing " + name + " failed";
    }
    outcomes_.push_back(std::move(out));
    return last_ticket_;
  }
  // The same for bytes made already.
  uint64_t save_generation(const std::string& name, std::string bytes, int64_t unix_time) {
    return save_generation(
        name, [b = std::move(bytes)]() { return std::optional<std::string>(b); }, unix_time);
  }
  // Returns once every save handed over is written or has failed.
  virtual void wait_saves() {}
  // What became of the saves since the last call, in order.
  virtual std::vector<SaveOutcome> take_save_outcomes() {
    std::vector<SaveOutcome> out;
    out.swap(outcomes_);
    return out;
  }

 private:
  uint64_t last_ticket_ = 0;
  std::vector<SaveOutcome> outcomes_;
};

// Playback of 16-bit mono PCM through one player per sound.
class AudioOut {
 public:
  virtual ~AudioOut() = default;
  virtual bool available() = 0;
  // Returns a player id, or -1 when there is no audio device.
  virtual int make_player(const std::vector<int16_t>& pcm, int sample_rate, bool loop) = 0;
  virtual void play(int id) = 0;  // restarts from the beginning
  virtual void stop(int id) = 0;
  virtual bool is_playing(int id) = 0;
  virtual void set_volume_db(int id, double db) = 0;
  virtual void set_pitch(int id, double scale) = 0;
  virtual void set_master_mute(bool muted) = 0;
};

struct HttpResponse {
  int status = 0;  // 0 when the request failed before a reply
  std::string body;
  std::string error;
  // The reply's headers as received, names as the server spelled them.
  std::vector<std::pair<std::string, std::string>> headers;
  // The value of the first header of that name (in any case), or nullptr.
  const std::string* header(std::string_view name) const {
    for (const auto& [n, v] : headers) {
      if (n.size() != name.size()) continue;
      bool same = true;
      for (size_t i = 0; i < n.size() && same; ++i) {
        const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
        same = lower(n[i]) == lower(name[i]);
      }
      if (same) return &v;
    }
    return nullptr;
  }
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;
  double timeout_s = 10.0;
  size_t max_body = 256 * 1024;
};

// Asynchronous HTTP, polled once per frame on the main thread.
class Http {
 public:
  virtual ~Http() = default;
  using Callback = std::function<void(const HttpResponse&)>;
  // Returns a request id (>0), or 0 when the request was refused at once.
  virtual int send(const HttpRequest& req, Callback done) = 0;
  virtual void cancel(int id) = 0;
  virtual void poll() = 0;
};

// What the device can tell or do.
class Device {
 public:
  virtual ~Device() = default;
  virtual bool is_mobile() = 0;
  virtual bool has_play_tag() = 0;
  virtual std::string model_name() = 0;
  virtual bool open_url(const std::string& url) = 0;
  virtual void vibrate(int ms) = 0;
  virtual std::vector<uint8_t> secure_random(size_t n) = 0;
  virtual Rect safe_area(Vec2 viewport) = 0;  // in logical pixels
  // Text input for the text fields (IME, on-screen keyboard).
  virtual void start_text_input() = 0;
  virtual void stop_text_input() = 0;
  // Hands a short text on: to the system's share sheet where there is one, otherwise to the
  // clipboard. What became of it; a device with neither shares nothing.
  enum class Shared { No, Copied, Sheet };
  virtual Shared share_text(const std::string& text) {
    (void)text;
    return Shared::No;
  }
};

// Console output of the developer modes and the request to end the program.
class Console {
 public:
  virtual ~Console() = default;
  virtual void print_line(const std::string& line) = 0;
  virtual void print_error(const std::string& line) = 0;
  virtual void request_exit(int status) = 0;
};

struct Platform {
  Clock& clock;
  Files& files;
  AudioOut& audio;
  Http& http;
  Device& device;
  Graphics& graphics;
  Console& console;
  // Frames processed so far; the platform increments it after each frame.
  const uint64_t& frame_counter;
};

}  // namespace platform
