// The desktop device over SDL, the kernel's random source and the firmware's
// product name.
#include "platform/system/desktop_device.h"

#include <SDL.h>
#include <sys/random.h>
#include <sys/utsname.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/core/random.h"

namespace platform {

namespace {

constexpr size_t kMaxModelChars = 64;

std::string read_first_line(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) return {};
  char buf[256];
  std::string line;
  if (std::fgets(buf, sizeof buf, f) != nullptr) line = buf;
  std::fclose(f);
  return line;
}

// Names that board makers leave in the firmware when they name nothing.
bool is_placeholder(const std::string& name) {
  static const char* const kPlaceholders[] = {"To be filled by O.E.M.",
                                              "To Be Filled By O.E.M.",
                                              "System Product Name",
                                              "Default string",
                                              "Not Specified",
                                              "None",
                                              "Unknown"};
  for (const char* p : kPlaceholders) {
    if (name == p) return true;
  }
  return false;
}

}  // namespace

DesktopDevice::DesktopDevice(bool has_play_tag, bool mobile)
    : play_tag_(has_play_tag), mobile_(mobile) {
  // Reproducible runs for comparing screenshots: the "random" bytes come
  // from a fixed stream. Never for play, as the player's id comes from them.
  const char* seed = std::getenv("QUELLMARK_SEED");
  if (seed && *seed) {
    fixed_seed_ = true;
    fixed_state_ = std::strtoull(seed, nullptr, 10);
  }
}

std::string DesktopDevice::clean_model_name(const std::string& raw) {
  std::string out;
  bool pending_space = false;
  for (unsigned char c : raw) {
    if (c <= 0x20 || c >= 0x7f) {
      pending_space = true;
      continue;
    }
    if (pending_space && !out.empty()) out += ' ';
    pending_space = false;
    out += static_cast<char>(c);
  }
  if (out.size() > kMaxModelChars) {
    out.resize(kMaxModelChars);
    while (!out.empty() && out.back() == ' ') out.pop_back();
  }
  return out;
}

std::string DesktopDevice::model_name() {
  if (!model_.empty()) return model_;
  std::string name = clean_model_name(read_first_line("/sys/devices/virtual/dmi/id/product_name"));
  if (name.empty() || is_placeholder(name)) {
    struct utsname u {};
    name = uname(&u) == 0 ? clean_model_name(std::string(u.sysname) + " " + u.machine) : "";
  }
  model_ = name.empty() ? "Desktop" : name;
  return model_;
}

bool DesktopDevice::url_is_plain(const std::string& url) {
  if (url.empty()) return false;
  for (unsigned char c : url) {
    if (c <= 0x20 || c >= 0x7f) return false;
  }
  return true;
}

bool DesktopDevice::open_url(const std::string& url) {
  if (!url_is_plain(url)) return false;
  return SDL_OpenURL(url.c_str()) == 0;
}

std::vector<uint8_t> DesktopDevice::secure_random(size_t n) {
  std::vector<uint8_t> out(n);
  if (fixed_seed_) {
    for (size_t i = 0; i < n; i += 8) {
      const uint64_t v = splitmix64(fixed_state_);
      for (size_t k = 0; k < 8 && i + k < n; ++k) out[i + k] = uint8_t(v >> (8 * k));
    }
    return out;
  }
  size_t done = 0;
  while (done < n) {
    const ssize_t got = getrandom(out.data() + done, n - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return {};
    }
    done += static_cast<size_t>(got);
  }
  return out;
}

void DesktopDevice::start_text_input() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_StartTextInput();
}

void DesktopDevice::stop_text_input() {
  if (SDL_WasInit(SDL_INIT_VIDEO) != 0) SDL_StopTextInput();
}

Device::Shared DesktopDevice::share_text(const std::string& text) {
  if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return Shared::No;
  return SDL_SetClipboardText(text.c_str()) == 0 ? Shared::Copied : Shared::No;
}

}  // namespace platform
