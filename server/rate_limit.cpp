// Token buckets for the per-address and per-player limits.
#include "server/rate_limit.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cmath>

namespace server {
namespace {
// How often full buckets are swept out, and how many keys make a sweep due sooner.
constexpr int64_t SWEEP_EVERY_US = 60'000'000;
// Above this size a sweep no longer waits for the minute to pass.
constexpr size_t SWEEP_AT_KEYS = 100'000;
}  // namespace

// The rate is kept in tokens per microsecond, the unit of now_us: 30 per minute becomes 0.0000005.
// A burst below 1 is raised to 1, since a bucket that could not hold a whole token would refuse
// every request.
RateLimiter::RateLimiter(double per_minute, double burst)
    : per_us_(per_minute / 60e6), burst_(std::max(1.0, burst)) {}

// Refills the key's bucket for the time since its last call, then takes one token if there is one.
// A refusal takes nothing. At 30 per minute with 0.25 tokens left, 0.75 are lacking, which takes
// 1.5 seconds and is reported as 2.
int64_t RateLimiter::retry_after(const std::string& key, int64_t now_us) {
  if (per_us_ <= 0.0) return 0;
  std::lock_guard lock(mutex_);
  // Sweeps before the lookup, as a sweep afterwards could erase the bucket that b refers to.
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

// Works out the refill without storing it and adds no bucket for an unknown key, which would start
// full and so has nothing to wait for.
int64_t RateLimiter::wait(const std::string& key, int64_t now_us) {
  if (per_us_ <= 0.0) return 0;
  std::lock_guard lock(mutex_);
  const auto it = buckets_.find(key);
  if (it == buckets_.end()) return 0;
  const Bucket& b = it->second;
  const double tokens =
      std::min(burst_, b.tokens + double(std::max<int64_t>(0, now_us - b.at_us)) * per_us_);
  if (tokens >= 1.0) return 0;
  return std::max<int64_t>(1, int64_t(std::ceil((1.0 - tokens) / per_us_ / 1e6)));
}

namespace {

// Four decimal parts of 0 to 255, leading zeros allowed.
std::optional<std::string> dotted_quad(std::string_view t) {
  int parts[4] = {0, 0, 0, 0};
  int part = 0, digits = 0;
  for (const char c : t) {
    if (c == '.') {
      if (digits == 0 || ++part > 3) return std::nullopt;
      digits = 0;
    } else if (c >= '0' && c <= '9') {
      parts[part] = parts[part] * 10 + (c - '0');
      if (++digits > 3 || parts[part] > 255) return std::nullopt;
    } else {
      return std::nullopt;
    }
  }
  if (part != 3 || digits == 0) return std::nullopt;
  return std::to_string(parts[0]) + "." + std::to_string(parts[1]) + "." +
         std::to_string(parts[2]) + "." + std::to_string(parts[3]);
}

// Parsing and printing again settles case and zero runs: "2001:DB8:0:0:0:0:0:1" becomes
// "2001:db8::1". The zone goes first because inet_pton does not accept one.
std::optional<std::string> ipv6_text(std::string_view t) {
  if (const size_t zone = t.find('%'); zone != std::string_view::npos) t = t.substr(0, zone);
  const std::string s(t);
  in6_addr v6{};
  if (inet_pton(AF_INET6, s.c_str(), &v6) != 1) return std::nullopt;
  char text[INET6_ADDRSTRLEN] = "";
  inet_ntop(AF_INET6, &v6, text, sizeof text);
  return std::string(text);
}

}  // namespace

std::optional<std::string> parse_address(std::string_view t) {
  while (!t.empty() && (t.front() == ' ' || t.front() == '\t')) t.remove_prefix(1);
  while (!t.empty() && (t.back() == ' ' || t.back() == '\t')) t.remove_suffix(1);
  if (t.empty() || t.size() > 64) return std::nullopt;
  if (t.front() == '[') {
    // For "[::1]:8080" the bracket closes at 4, the rest is ":8080" and the address is the 3
    // characters from 1. Other text after the bracket is rejected.
    const size_t close = t.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    const std::string_view rest = t.substr(close + 1);
    if (!rest.empty() &&
        (rest.front() != ':' || rest.find_first_not_of("0123456789", 1) != std::string_view::npos))
      return std::nullopt;
    return ipv6_text(t.substr(1, close - 1));
  }
  const size_t colon = t.find(':');
  if (colon == std::string_view::npos) return dotted_quad(t);
  // One colon: an IPv4 address with its port; more: IPv6.
  if (t.find(':', colon + 1) == std::string_view::npos) {
    if (t.find_first_not_of("0123456789", colon + 1) != std::string_view::npos) return std::nullopt;
    return dotted_quad(t.substr(0, colon));
  }
  return ipv6_text(t);
}

std::string address_group(const std::string& address) {
  in6_addr v6{};
  if (inet_pton(AF_INET6, address.c_str(), &v6) != 1) return address;
  char text[INET6_ADDRSTRLEN] = "";
  // Must come before the /64 cut: mapped addresses all begin with 64 zero bits, so every IPv4
  // client would share one key.
  if (IN6_IS_ADDR_V4MAPPED(&v6)) {
    inet_ntop(AF_INET, &v6.s6_addr[12], text, sizeof text);
    return text;
  }
  // Clears the last 8 of 16 bytes: 2001:db8:1:2:3:4:5:6 becomes "2001:db8:1:2::/64".
  std::fill(std::begin(v6.s6_addr) + 8, std::end(v6.s6_addr), uint8_t(0));
  inet_ntop(AF_INET6, &v6, text, sizeof text);
  return std::string(text) + "/64";
}

// The caller holds mutex_. Dropping a full bucket changes no answer, because a returning key
// starts again at burst_.
void RateLimiter::forget_idle(int64_t now_us) {
  swept_us_ = now_us;
  // A bucket that would be full again by now holds nothing worth keeping.
  std::erase_if(buckets_, [&](const auto& entry) {
    const Bucket& b = entry.second;
    return b.tokens + double(now_us - b.at_us) * per_us_ >= burst_;
  });
}

}  // namespace server
