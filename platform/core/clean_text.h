// Text that comes from outside the game (a service's reply, a file on disk,
// the clipboard) made fit to show on one line or print on the console.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

struct CleanText {
  // At most this many code points are kept.
  size_t max_chars = std::string::npos;
  // Control characters become spaces instead of vanishing, so that words a
  // line break or a tab kept apart stay apart.
  bool controls_as_spaces = false;
  // Line breaks are kept (a multi-line field).
  bool keep_newlines = false;
  // Characters that show nothing go too: the zero-width ones (U+200B to
  // U+200F, U+2060 to U+2064, U+FEFF), the soft hyphen and a few like them.
  // For names, so that two that look the same are the same.
  bool drop_invisible = false;
};

// Drops the C0 and C1 control characters and DEL, the bidirectional
// embeddings, overrides and isolates (U+202A to U+202E, U+2066 to U+2069),
// which would reorder what is shown around them, and every byte that is not
// part of well-formed UTF-8; then cuts to max_chars code points.
std::string clean_text(std::string_view text, const CleanText& how = {});

// A leaderboard name as it is kept: no control characters, trimmed, at most 16 characters.
std::string _clean_name(std::string_view text);

}  // namespace platform
