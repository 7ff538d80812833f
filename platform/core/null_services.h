// Services that do nothing: silent audio for headless runs and machines
// without a sound device, a network that refuses every request, and the rest
// of a platform for running the game with no window, font, sound, disk or
// network at all (the replay of a recorded run).
#pragma once

#include <map>
#include <memory>
#include <string>

#include "platform/core/platform.h"

namespace platform {

class NullAudio final : public AudioOut {
 public:
  bool available() override { return false; }
  int make_player(const std::vector<int16_t>&, int, bool) override { return -1; }
  void play(int) override {}
  void stop(int) override {}
  bool is_playing(int) override { return false; }
  void set_volume_db(int, double) override {}
  void set_pitch(int, double) override {}
  void set_master_mute(bool) override {}
};

class NullHttp final : public Http {
 public:
  int send(const HttpRequest&, Callback) override { return 0; }
  void cancel(int) override {}
  void poll() override {}
};

// Draws nothing; text is measured as if every character were half an em wide,
// so layouts still get sizes.
class NullCanvas final : public Canvas {
 public:
  void polygon(std::span<const Vec2>, Color) override {}
  void polyline(std::span<const Vec2>, Color, double) override {}
  void segment(Vec2, Vec2, Color, double) override {}
  void circle(Vec2, double, Color) override {}
  void arc(Vec2, double, double, double, int, Color, double) override {}
  void text(const Font&, Vec2, std::string_view, double, int, Color) override {}
  void outlined_text(const Font&, Vec2, std::string_view, double, int, Color, double,
                     Color) override {}
  double text_width(const Font&, std::string_view s, int size) override {
    return 0.5 * size * double(s.size());
  }
  void draw_surface(const Surface&, Vec2, Vec2, Filter, double) override {}
  void draw_image(const PixelImage&, Vec2, Vec2, Filter, double) override {}
  void draw_sprite(const Surface&, Vec2, double, double, double) override {}
  void clear(Color) override {}

 protected:
  void apply_transform(Vec2, double, Vec2) override {}
};

class NullSurface final : public Surface {
 public:
  NullSurface(int w, int h) : w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  Canvas& canvas() override { return canvas_; }
  void clear() override {}
  bool write_png(const std::string&) override { return false; }

 private:
  int w_, h_;
  NullCanvas canvas_;
};

class NullGraphics final : public Graphics {
 public:
  std::unique_ptr<Surface> make_surface(int width, int height) override {
    return std::make_unique<NullSurface>(width, height);
  }
};

// A clock stopped at one moment.
class FixedClock final : public Clock {
 public:
  explicit FixedClock(std::string date = "2000-01-01", int64_t unix_t = 946684800)
      : date_(std::move(date)), unix_(unix_t) {}
  int64_t unix_time() override { return unix_; }
  std::string today_local() override { return date_; }
  std::string utc_date(int64_t) override { return date_; }

 private:
  std::string date_;
  int64_t unix_;
};

// Files that live in memory only and vanish with the object.
class MemoryFiles final : public Files {
 public:
  std::string data_dir() override { return ""; }
  bool exists(const std::string& name) override { return files_.count(name) > 0; }
  std::optional<std::string> read(const std::string& name, size_t max_bytes) override {
    auto it = files_.find(name);
    if (it == files_.end() || it->second.size() > max_bytes) return std::nullopt;
    return it->second;
  }
  bool write_atomic(const std::string& name, const std::string& bytes) override {
    files_[name] = bytes;
    return true;
  }
  bool remove(const std::string& name) override { return files_.erase(name) > 0; }

 private:
  std::map<std::string, std::string> files_;
};

// A desktop that opens nothing, never vibrates and hands out fixed "random"
// bytes, so a run on it is the same every time.
class NullDevice final : public Device {
 public:
  bool is_mobile() override { return false; }
  bool has_play_tag() override { return true; }
  std::string model_name() override { return "none"; }
  bool open_url(const std::string&) override { return false; }
  void vibrate(int) override {}
  std::vector<uint8_t> secure_random(size_t n) override {
    std::vector<uint8_t> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = uint8_t(0x5a + 17 * i);
    return out;
  }
  Rect safe_area(Vec2 viewport) override { return {{0, 0}, viewport}; }
  void start_text_input() override {}
  void stop_text_input() override {}
};

// Keeps nothing; remembers that the program was asked to end.
class NullConsole final : public Console {
 public:
  void print_line(const std::string&) override {}
  void print_error(const std::string&) override {}
  void request_exit(int status) override {
    if (!exit_requested) exit_status = status;
    exit_requested = true;
  }
  bool exit_requested = false;
  int exit_status = 0;
};

// Everything a game needs, with nothing behind it, on a clock fixed at one date:
// for games played headless from code (replays, bots).
struct NullPlatform {
  explicit NullPlatform(const std::string& date) : clock(date) {}
  FixedClock clock;
  MemoryFiles files;
  NullAudio audio;
  NullHttp http;
  NullDevice device;
  NullGraphics graphics;
  NullConsole console;
  uint64_t frames = 0;
  Platform platform() {
    return Platform{clock, files, audio, http, device, graphics, console, frames};
  }
};

}  // namespace platform
