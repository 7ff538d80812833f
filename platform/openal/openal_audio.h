// The audio output on OpenAL Soft: one buffer and one source per player, the listener's gain as
// the master mute. Without a device every call is harmless and nothing is heard. A loopback
// variant renders the mix on demand instead of to a device, so a test can measure what is heard.
#pragma once

#include <AL/alc.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "platform/core/platform.h"

namespace platform {

class OpenALAudio final : public AudioOut {
 public:
  // Opens the system's default output device; silent when there is none.
  // Both this and the next set an environment variable (OpenAL's log level)
  // first, so make them before other threads are running.
  OpenALAudio();

  // The same device opened by open() on another thread, since that takes a
  // few milliseconds that start-up can spend elsewhere: every call waits
  // until it is open.
  struct OpenLater {};
  explicit OpenALAudio(OpenLater);
  void open();

  // Opens a loopback device that mixes mono float samples at `rate` only when render() asks.
  // Silent (available() false) when the library lacks the loopback extension.
  struct Loopback {
    int rate = 44100;
  };
  explicit OpenALAudio(Loopback lb);

  // Never touches the library: for headless runs, which must not grab a sound card.
  struct Silent {};
  explicit OpenALAudio(Silent) {}

  ~OpenALAudio() override;
  OpenALAudio(const OpenALAudio&) = delete;
  OpenALAudio& operator=(const OpenALAudio&) = delete;

  bool available() override;
  int make_player(const std::vector<int16_t>& pcm, int sample_rate, bool loop) override;
  void play(int id) override;
  void stop(int id) override;
  bool is_playing(int id) override;
  void set_volume_db(int id, double db) override;
  void set_pitch(int id, double scale) override;
  void set_master_mute(bool muted) override;

  bool is_loopback() const { return render_ != nullptr; }
  int output_rate() const { return rate_; }
  // Mixes the next `frames` mono samples of a loopback device and advances its players;
  // empty on any other device.
  std::vector<float> render(int frames);

 private:
  struct Player {
    unsigned buffer = 0;
    unsigned source = 0;
  };

  bool use();  // makes our context current; false when silent
  void wait_until_open() const { opened_.wait(false, std::memory_order_acquire); }
  const Player* player(int id) const;
  void open_context(const int* attrs);

  std::atomic<bool> opened_{true};
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
  std::vector<Player> players_;
  int rate_ = 0;
  void (*render_)(ALCdevice*, ALCvoid*, ALCsizei) = nullptr;
};

}  // namespace platform
