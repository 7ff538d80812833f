// Wrapping works on tokens of "spaces then word", so runs of spaces inside a
// line survive while the spaces at a line break are dropped.
#include "ui/text.h"

#include <algorithm>

namespace ui {

namespace {

// Counts and cuts UTF-8 by code point and breaks text into lines by measuring with the canvas.
// Everything rests on is_continuation, which tells a code point's later bytes from its first, so
// cuts in valid UTF-8 fall between characters. wrap_text takes each paragraph from for_each_line,
// fills lines token by token and hands a line that is still too wide to break_word. No state is
// kept between calls.
bool is_continuation(char ch) {
  return (static_cast<unsigned char>(ch) & 0xC0u) == 0x80u;
}

// Calls f at least once: empty text yields one empty line, and "a\n" yields "a" and then an empty
// line.
template <class F>
void for_each_line(std::string_view text, F&& f) {
  size_t start = 0;
  while (true) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) {
      f(text.substr(start));
      return;
    }
    f(text.substr(start, nl - start));
    start = nl + 1;
  }
}

// Cuts a word wider than width into pieces that fit (at least one code point each).
void break_word(platform::Canvas& c, const platform::Font& font, int size, std::string_view word,
                double width, std::vector<std::string>& out) {
  std::string piece;
  size_t i = 0;
  while (i < word.size()) {
    size_t j = i + 1;
    while (j < word.size() && is_continuation(word[j])) ++j;
    std::string next = piece + std::string(word.substr(i, j - i));
    // Testing piece first lets a single code point wider than the width through, so the loop
    // always moves on and no empty piece is pushed in mid-word.
    if (!piece.empty() && c.text_width(font, next, size) > width) {
      out.push_back(piece);
      piece = std::string(word.substr(i, j - i));
    } else {
      piece = std::move(next);
    }
    i = j;
  }
  out.push_back(piece);
}

}  // namespace

size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (char ch : s) n += !is_continuation(ch);
  return n;
}

size_t utf8_prefix_bytes(std::string_view s, size_t chars) {
  size_t i = 0;
  size_t seen = 0;
  while (i < s.size()) {
    if (!is_continuation(s[i])) {
      // Stops at the first byte of the code point after the wanted ones, so the last one kept
      // stays whole: for "aéb" and 2 the result is 3. Shorter strings give their full size, so
      // callers can pass the result to resize.
      if (seen == chars) return i;
      ++seen;
    }
    ++i;
  }
  return s.size();
}

bool utf8_pop_back(std::string& s) {
  if (s.empty()) return false;
  size_t i = s.size() - 1;
  while (i > 0 && is_continuation(s[i])) --i;
  s.erase(i);
  return true;
}

std::vector<std::string> wrap_text(platform::Canvas& c, const platform::Font& font, int size,
                                   std::string_view text, double width, bool break_words) {
  std::vector<std::string> lines;
  for_each_line(text, [&](std::string_view para) {
    if (width <= 0.0) {
      lines.emplace_back(para);
      return;
    }
    std::string line;
    bool line_open = false;  // a line holds at least one token
    size_t i = 0;
    // The second condition runs the body once for an empty paragraph, so a blank line in the text
    // stays a blank line in the result.
    while (i < para.size() || !line_open) {
      size_t word_start = para.find_first_not_of(' ', i);
      if (word_start == std::string_view::npos) word_start = para.size();
      size_t word_end = para.find(' ', word_start);
      if (word_end == std::string_view::npos) word_end = para.size();
      std::string_view spaces = para.substr(i, word_start - i);
      std::string_view word = para.substr(word_start, word_end - word_start);
      i = word_end;
      if (!line_open) {
        line = std::string(spaces) + std::string(word);
        line_open = true;
      } else {
        std::string cand = line + std::string(spaces) + std::string(word);
        // An empty word means only trailing spaces are left; they join the line unmeasured instead
        // of opening a new one. With room for 7 equal glyphs, "aa bbb cc" becomes "aa bbb" and
        // "cc", since the joined 9 do not fit.
        if (word.empty() || c.text_width(font, cand, size) <= width) {
          line = std::move(cand);
        } else {
          lines.push_back(std::move(line));
          line = std::string(word);
        }
      }
      if (break_words && !line.empty() && c.text_width(font, line, size) > width) {
        std::vector<std::string> pieces;
        break_word(c, font, size, line, width, pieces);
        // break_word returns at least one piece. The last stays open as the current line so that
        // the next word may still join it; the others are finished lines.
        line = pieces.back();
        pieces.pop_back();
        for (auto& p : pieces) lines.push_back(std::move(p));
      }
      if (i >= para.size()) break;
    }
    lines.push_back(std::move(line));
  });
  return lines;
}

double widest_word(platform::Canvas& c, const platform::Font& font, int size,
                   std::string_view text) {
  double w = 0.0;
  size_t i = 0;
  while (i < text.size()) {
    // Splits at the same spaces and newlines as wrap_text, so the result is the narrowest width
    // that needs no cut inside a word.
    size_t s = text.find_first_not_of(" \n", i);
    if (s == std::string_view::npos) break;
    size_t e = text.find_first_of(" \n", s);
    if (e == std::string_view::npos) e = text.size();
    w = std::max(w, c.text_width(font, text.substr(s, e - s), size));
    i = e;
  }
  return w;
}

double widest_line(platform::Canvas& c, const platform::Font& font, int size,
                   std::string_view text) {
  double w = 0.0;
  for_each_line(text, [&](std::string_view line) {
    if (!line.empty()) w = std::max(w, c.text_width(font, line, size));
  });
  return w;
}

}  // namespace ui
