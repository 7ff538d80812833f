// Token buckets keyed by text (an address, a player id): each key may spend
// `burst` requests at once and earns them back at `per_minute`. A refused
// request learns how many seconds to wait. Idle keys are forgotten, so a flood
// of made-up keys cannot grow the table without end.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace server {

class RateLimiter {
 public:
  // per_minute 0 turns the limit off.
  RateLimiter(double per_minute, double burst);

  // 0 when the request may go ahead (and is counted), else the seconds to wait.
  int64_t retry_after(const std::string& key, int64_t now_us);
  // The same without counting a request: 0 while the key has one to spend.
  int64_t wait(const std::string& key, int64_t now_us);

 private:
  struct Bucket {
    double tokens;
    int64_t at_us;
  };
  void forget_idle(int64_t now_us);

  double per_us_;
  double burst_;
  std::mutex mutex_;
  std::map<std::string, Bucket> buckets_;
  int64_t swept_us_ = 0;
};

// An address as a client or a proxy may write it, in one form: an IPv6
// address without its zone (%eth0) or brackets, either kind without a port,
// an IPv4 address without leading zeros (each part read in decimal). Empty
// when the text is no address.
std::optional<std::string> parse_address(std::string_view text);

// The key an address is limited by: an IPv4 address as it is (also when
// written as ::ffff:a.b.c.d), an IPv6 address by its /64, the least a host
// gets; any other text as it is.
std::string address_group(const std::string& address);

}  // namespace server
