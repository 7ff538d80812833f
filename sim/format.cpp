// Money, times and clocks as the game writes them.
#include "sim/format.h"

#include <cmath>
#include <string>

#include "platform/core/strfmt.h"

namespace game {

using platform::strfmt;

std::string _fmt(double v) {
  // A price past every unit (thousands of bribes) has no digits worth showing.
  if (!std::isfinite(v)) return "$---";
  if (v < 1000.0) return platform::strfmt("$%.2f", v);
  static const char* const units[] = {"k", "M", "B", "T", "Qa", "Qi", "Sx", "Sp", "Oc", "No", "Dc"};
  int u = -1;
  while (v >= 1000.0 && u < 10) {
    v /= 1000.0;
    ++u;
  }
  if (v < 1000.0) return platform::strfmt("$%.1f%s", v, units[u]);
  const int e = int(std::floor(std::log10(v)));
  return platform::strfmt("$%.2fe%d%s", v / std::pow(10.0, e), e, "Dc");
}

std::string _fmt_secs(double s) {
  if (s < 90.0) return platform::strfmt("%ds", int(std::ceil(s)));
  const long whole = long(s);
  return platform::strfmt("%ldm %02lds", whole / 60, whole % 60);
}

std::string _fmt_time(double s) {
  // 64 bits on every platform: a long is 32 on some, too few for years away.
  const long long whole = static_cast<long long>(s);
  if (s < 3600.0) return platform::strfmt("%lldm", whole / 60);
  return platform::strfmt("%lldh %lldm", whole / 3600, (whole % 3600) / 60);
}

std::string _fmt_clock(double s) {
  if (std::isinf(s)) return "-";
  const long whole = long(s);
  return platform::strfmt("%ld:%04.1f", whole / 60, std::fmod(s, 60.0));
}

}  // namespace game
