// printf-style formatting into std::string, the one way game texts with
// placeholders are filled.
#pragma once

#include <cstdio>
#include <string>

namespace platform {

template <typename... Args>
std::string strfmt(const char* fmt, Args... args) {
  char small[256];
  int n = std::snprintf(small, sizeof small, fmt, args...);
  if (n < 0) return {};
  if (size_t(n) < sizeof small) return std::string(small, size_t(n));
  std::string out(size_t(n) + 1, '\0');
  std::snprintf(out.data(), out.size(), fmt, args...);
  out.resize(size_t(n));
  return out;
}

inline std::string strfmt(const char* fmt) { return strfmt("%s", fmt); }

}  // namespace platform
