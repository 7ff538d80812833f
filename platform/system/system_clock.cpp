// Dates through the reentrant C calendar calls, so no shared static tm is used.
#include "platform/system/system_clock.h"

#include <cstdio>
#include <ctime>

namespace platform {

namespace {

std::string format_date(const std::tm& tm) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
  return buf;
}

}  // namespace

int64_t SystemClock::unix_time() {
  return static_cast<int64_t>(std::time(nullptr));
}

double SystemClock::unix_seconds() {
  std::timespec ts{};
  if (std::timespec_get(&ts, TIME_UTC) != TIME_UTC) return double(unix_time());
  return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

std::string SystemClock::today_local() {
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  if (localtime_r(&now, &tm) == nullptr) return {};
  return format_date(tm);
}

std::string SystemClock::utc_date(int64_t unix_t) {
  const std::time_t t = static_cast<std::time_t>(unix_t);
  std::tm tm{};
  if (gmtime_r(&t, &tm) == nullptr) return {};
  return format_date(tm);
}

}  // namespace platform
