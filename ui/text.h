// Text helpers shared by the widgets: line metrics, UTF-8 counting and
// trimming, and greedy wrapping at word boundaries to a width.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/core/canvas.h"

namespace ui {

// Height of one line of text at a font size, and the baseline's distance from
// the line's top.
constexpr double line_height(int size) {
  return 1.2 * size;
}
constexpr double baseline_offset(int size) {
  return 0.9 * size;
}

// Code points in a UTF-8 string (continuation bytes are not counted).
size_t utf8_length(std::string_view s);
// The number of bytes taken by the first `chars` code points.
size_t utf8_prefix_bytes(std::string_view s, size_t chars);
// Removes the last code point; returns false when s was empty.
bool utf8_pop_back(std::string& s);

// Splits text into lines: at every '\n', and, when width > 0, greedily at the
// spaces so that each line fits the width. A word wider than the width stays
// whole on its own line unless break_words, which cuts it between code points.
std::vector<std::string> wrap_text(platform::Canvas& c, const platform::Font& font, int size,
                                   std::string_view text, double width, bool break_words = false);

// The widest single word (wrapping can never go below it) and the widest
// '\n'-separated line.
double widest_word(platform::Canvas& c, const platform::Font& font, int size,
                   std::string_view text);
double widest_line(platform::Canvas& c, const platform::Font& font, int size,
                   std::string_view text);

}  // namespace ui
