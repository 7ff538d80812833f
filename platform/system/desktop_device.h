// What a desktop machine can tell the game about itself or do for it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/core/platform.h"

namespace platform {

class DesktopDevice : public Device {
 public:
  // has_play_tag: the build carries the "play" tag; mobile: report a phone
  // (for trying the mobile paths on a desktop).
  explicit DesktopDevice(bool has_play_tag = false, bool mobile = false);

  bool is_mobile() override { return mobile_; }
  bool has_play_tag() override { return play_tag_; }
  // The machine's product name, or the system and architecture when the
  // firmware names none; printable ASCII, at most 64 characters.
  std::string model_name() override;
  // Hands the address to the system's browser; refuses (false) an address
  // that is empty or holds anything but printable ASCII without spaces.
  bool open_url(const std::string& url) override;
  void vibrate(int) override {}
  // Bytes from the kernel's generator; empty if it cannot deliver them all.
  // With QUELLMARK_SEED=N in the environment, a fixed stream seeded with N.
  std::vector<uint8_t> secure_random(size_t n) override;
  // A desktop window has no notch or rounded corners.
  Rect safe_area(Vec2 viewport) override { return Rect{{0.0, 0.0}, viewport}; }
  // Only with SDL's video running; otherwise nothing happens.
  void start_text_input() override;
  void stop_text_input() override;
  // SDL's clipboard, with SDL's video running.
  Shared share_text(const std::string& text) override;

  static bool url_is_plain(const std::string& url);
  // Reduces a firmware or system string to a short, printable name.
  static std::string clean_model_name(const std::string& raw);

 private:
  bool play_tag_;
  bool mobile_;
  std::string model_;  // found on first use
  bool fixed_seed_ = false;
  uint64_t fixed_state_ = 0;
};

}  // namespace platform
