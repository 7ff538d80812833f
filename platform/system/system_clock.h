// The machine's wall clock and calendar.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/platform.h"

namespace platform {

class SystemClock : public Clock {
 public:
  int64_t unix_time() override;
  double unix_seconds() override;
  // "YYYY-MM-DD" in the machine's time zone.
  std::string today_local() override;
  // "YYYY-MM-DD" in UTC; empty for a time the C library cannot represent.
  std::string utc_date(int64_t unix_t) override;
};

}  // namespace platform
