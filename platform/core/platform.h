// The seam between the game and the machine: a plain struct of service
// interfaces. The real platform (platform/sdl) wraps the libraries; tests
// build one from fakes (tests/support).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/canvas.h"
#include "platform/core/geom.h"

namespace platform {

// Wall clock and calendar.
class Clock {
 public:
  virtual ~Clock() = default;
  virtual int64_t unix_time() = 0;                  // seconds since 1970, UTC
  // The same with its fraction, for the save's time stamp.
  virtual double unix_seconds() { return double(unix_time()); }
  virtual std::string today_local() = 0;            // "YYYY-MM-DD"
  virtual std::string utc_date(int64_t unix_t) = 0;  // "YYYY-MM-DD"
};

// Files in the per-user data directory. Names are plain file names, never paths.
class Files {
 public:
  virtual ~Files() = default;
  virtual std::string data_dir() = 0;
  virtual bool exists(const std::string& name) = 0;
  virtual std::optional<std::string> read(const std::string& name, size_t max_bytes) = 0;
  // Writes name.tmp, syncs it and renames it over name; the old file survives any failure.
  virtual bool write_atomic(const std::string& name, const std::string& bytes) = 0;
  virtual bool remove(const std::string& name) = 0;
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
