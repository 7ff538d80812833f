// Token buckets for the per-address and per-player limits.
#include "server/rate_limit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>

namespace server {
namespace {
// How often full buckets are swept out, and how many keys make a sweep due sooner.
constexpr int64_t SWEEP_EVERY_US = 60'000'000;
constexpr size_t SWEEP_AT_KEYS = 100'000;
}  // namespace

RateLimiter::RateLimiter(double per_minute, double burst)
    : per_us_(per_minute / 60e6), burst_(std::max(1.0, burst)) {}

int64_t RateLimiter::retry_after(const std::string& key, int64_t now_us) {
  if (per_us_ <= 0.0) return 0;
  std::lock_guard lock(mutex_);
  if (now_us - swept_us_ > SWEEP_EVERY_US || buckets_.size() > SWEEP_AT_KEYS) forget_idle(now_us);
  auto [it, fresh] = buckets_.try_emplace(key, Bucket{burst_, now_us});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens =
        std::min(burst_, b.tokens + double(std::max<int64_t>(0, now_us - b.at_us)) * per_us_);
    b.at_us = now_us;
  }
  if (b.tokens >= 1.0) {
    b.tokens -= 1.0;
    return 0;
  }
  const double wait_us = (1.0 - b.tokens) / per_us_;
  return std::max<int64_t>(1, int64_t(std::ceil(wait_us / 1e6)));
}

std::string address_group(const std::string& address) {
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
  char text[INET6_ADDRSTRLEN] = "";
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    return text;
  }
  std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), uint8_t(0));
  inet_ntop(AF_INET6, &v6, text, sizeof text);
  return std::string(text) + "/64";
}

void RateLimiter::forget_idle(int64_t now_us) {
  swept_us_ = now_us;
  // A bucket that would be full again by now holds nothing worth keeping.
  std::erase_if(buckets_, [&](const auto& entry) {
    const Bucket& b = entry.second;
    return b.tokens + double(now_us - b.at_us) * per_us_ >= burst_;
  });
}

}  // namespace server
