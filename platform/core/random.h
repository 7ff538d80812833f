// The project's own seedable generators, 1D gradient noise and string hash.
// Everything here gives the same values on every compiler and platform, so a
// seed means the same mountain on every device.
#pragma once

#include <cstdint>
#include <string_view>

namespace platform {

// xoshiro256** seeded through splitmix64.
class Rng {
 public:
  Rng() { seed(0); }
  explicit Rng(uint64_t s) { seed(s); }

  void seed(uint64_t s);
  uint64_t next_u64();
  // Top 32 bits of the next output.
  uint32_t next_u32() { return uint32_t(next_u64() >> 32); }
  // Uniform in [0, 1) from the top 53 bits.
  double next_double() { return double(next_u64() >> 11) * (1.0 / 9007199254740992.0); }
  // a + u * (b - a); also for b < a.
  double uniform(double a, double b) { return a + next_double() * (b - a); }
  // Next 32-bit integer modulo n (n > 0).
  uint32_t below(uint32_t n) { return n ? next_u32() % n : 0; }

 private:
  uint64_t s_[4] = {0, 0, 0, 0};
};

// Smooth seeded 1D gradient noise with values in [-1, 1].
class Noise1D {
 public:
  void seed(uint64_t s);
  void set_frequency(double f) { frequency_ = f; }
  double frequency() const { return frequency_; }
  double get(double x) const;

 private:
  double gradient(int64_t cell) const;
  uint64_t seed_ = 0;
  double frequency_ = 1.0;
};

uint64_t splitmix64(uint64_t& state);

// FNV-1a over the bytes of the text.
uint32_t hash32(std::string_view text);

}  // namespace platform
