// A platform for game tests: files in a fresh temporary directory, a clock the
// test sets, audio that records what was played, a device that records
// vibration pulses, a network that records requests, real Cairo surfaces and
// a console that keeps its lines.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/game.h"
#include "platform/core/platform.h"
#include "platform/system/disk_files.h"

namespace testsupport {

class FakeClock : public platform::Clock {
 public:
  int64_t now = 1767000000;  // 2025-12-29
  std::string today = "2025-12-29";
  double fraction = 0.0;  // of the current second
  int64_t unix_time() override { return now; }
  double unix_seconds() override { return double(now) + fraction; }
  std::string today_local() override { return today; }
  std::string utc_date(int64_t t) override;
};

class RecordingAudio : public platform::AudioOut {
 public:
  struct Player {
    std::vector<int16_t> pcm;
    int rate = 0;
    bool loop = false;
    bool playing = false;
    double volume_db = 0.0;
    double pitch = 1.0;
    int plays = 0;
  };
  std::vector<Player> players;
  std::vector<int> played;  // player ids in the order play() was called
  bool muted = false;

  bool available() override { return true; }
  int make_player(const std::vector<int16_t>& pcm, int rate, bool loop) override;
  void play(int id) override;
  void stop(int id) override;
  bool is_playing(int id) override;
  void set_volume_db(int id, double db) override;
  void set_pitch(int id, double scale) override;
  void set_master_mute(bool m) override { muted = m; }
};

class FakeDevice : public platform::Device {
 public:
  bool mobile = false;
  bool play_tag = false;
  std::vector<int> pulses;
  std::vector<std::string> opened;
  uint8_t next_byte = 1;
  bool is_mobile() override { return mobile; }
  bool has_play_tag() override { return play_tag; }
  std::string model_name() override { return "Test Device"; }
  bool open_url(const std::string& url) override {
    opened.push_back(url);
    return true;
  }
  void vibrate(int ms) override { pulses.push_back(ms); }
  std::vector<uint8_t> secure_random(size_t n) override;
  platform::Rect safe_area(platform::Vec2 viewport) override { return {{0, 0}, viewport}; }
  void start_text_input() override {}
  void stop_text_input() override {}
  std::vector<std::string> shared;  // what was shared, and how it went
  Shared share_as = Shared::Copied;
  Shared share_text(const std::string& text) override {
    shared.push_back(text);
    return share_as;
  }
};

class RecordingHttp : public platform::Http {
 public:
  struct Sent {
    platform::HttpRequest req;
    Callback done;
    int id = 0;
    bool cancelled = false;
  };
  std::vector<Sent> sent;
  int send(const platform::HttpRequest& req, Callback done) override;
  void cancel(int id) override;
  void poll() override {}
  // Completes request `id` with the given reply.
  void reply(int id, int status, const std::string& body,
             std::vector<std::pair<std::string, std::string>> headers = {});
  // The id of the latest request of that method that is neither answered nor cancelled, or 0.
  int open_request(const std::string& method) const;
};

class TestConsole : public platform::Console {
 public:
  std::vector<std::string> lines;
  std::vector<std::string> errors;
  bool exit_requested = false;
  int exit_status = -1;
  void print_line(const std::string& line) override { lines.push_back(line); }
  void print_error(const std::string& line) override { errors.push_back(line); }
  void request_exit(int status) override {
    if (!exit_requested) exit_status = status;
    exit_requested = true;
  }
  bool has_line_starting(const std::string& prefix) const;
};

// Everything a Game needs, owned together. The data directory is a fresh
// temporary folder in `parent`, removed with the fixture.
struct TestPlatform {
  explicit TestPlatform(const std::string& parent = "/tmp");
  ~TestPlatform();
  std::string parent;
  std::string dir;
  FakeClock clock;
  std::unique_ptr<platform::DiskFiles> files;
  RecordingAudio audio;
  RecordingHttp http;
  FakeDevice device;
  std::unique_ptr<platform::Graphics> graphics;
  TestConsole console;
  uint64_t frames = 0;
  platform::Platform platform();
};

// A game on a test platform, started with the given switches (a fresh game by
// default, so no save is read).
struct TestGame {
  explicit TestGame(std::vector<std::string> args = {"--fresh"});
  TestPlatform tp;
  platform::Platform plat;
  std::unique_ptr<Game> game;
  // Runs n frames of delta seconds each, counting frames like the platform.
  void frames(int n, double delta = 1.0 / 60.0);
};

}  // namespace testsupport
