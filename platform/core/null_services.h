// Services that do nothing: silent audio for headless runs and machines
// without a sound device, and a network that refuses every request.
#pragma once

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

}  // namespace platform
