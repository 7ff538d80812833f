// The one filter for text from outside; see clean_text.h.
#include "platform/core/clean_text.h"

#include <cstdint>

namespace platform {

namespace {

// Length of the well-formed UTF-8 sequence at s[i] and its code point, or 0
// when the bytes there are not one (overlong forms, surrogates and values
// past U+10FFFF included).
size_t decode(std::string_view s, size_t i, uint32_t& cp) {
  const auto b0 = uint8_t(s[i]);
  if (b0 < 0x80) {
    cp = b0;
    return 1;
  }
  size_t len = 0;
  uint32_t min = 0;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() - i < len) return 0;
  for (size_t k = 1; k < len; ++k) {
    const auto b = uint8_t(s[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

bool is_control(uint32_t cp) {
  return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F);
}

bool is_direction_control(uint32_t cp) {
  return (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069);
}

// What is drawn as nothing at all, between letters or on its own. Joiners and
// marks that steer shaping are among them: a name does without them.
bool is_invisible(uint32_t cp) {
  return (cp >= 0x200B && cp <= 0x200F) || (cp >= 0x2060 && cp <= 0x2065) || cp == 0xFEFF ||
         cp == 0x00AD || cp == 0x034F || cp == 0x061C || cp == 0x180E;
}

}  // namespace

std::string clean_text(std::string_view text, const CleanText& how) {
  std::string out;
  size_t chars = 0;
  size_t i = 0;
  while (i < text.size() && chars < how.max_chars) {
    uint32_t cp = 0;
    const size_t len = decode(text, i, cp);
    if (len == 0) {
      ++i;  // a stray byte: skipped, the next one may start a character
      continue;
    }
    const std::string_view piece = text.substr(i, len);
    i += len;
    if (is_direction_control(cp)) continue;
    if (how.drop_invisible && is_invisible(cp)) continue;
    if (cp == '\n' && how.keep_newlines) {
      out += '\n';
    } else if (is_control(cp)) {
      if (!how.controls_as_spaces) continue;
      out += ' ';
    } else {
      out += piece;
    }
    ++chars;
  }
  return out;
}

std::string _clean_name(std::string_view text) {
  std::string s = clean_text(text, {.drop_invisible = true});
  const size_t lead = s.find_first_not_of(' ');
  s = clean_text(lead == std::string::npos ? "" : std::string_view(s).substr(lead),
                 {.max_chars = 16});
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace platform
