// The filter every text from outside passes before it is shown or printed.
#include "platform/core/clean_text.h"

#include <gtest/gtest.h>

using platform::clean_text;
using platform::CleanText;

TEST(CleanText, DropsControlsAndDirectionMarksKeepsTheRest) {
  struct Case {
    const char* name;
    std::string in;
    CleanText how;
    std::string want;
  };
  const std::string rlo = "\u202E", lre = "\u202A", pdf = "\u202C", lri = "\u2066", pdi = "\u2069";
  const Case cases[] = {
      {"plain and accented text", "Kyle ü か 🙂", {}, "Kyle ü か 🙂"},
      {"C0 controls and DEL",
       std::string("a\x01\tb\nc\x1f\x7f"
                   "d\0e",
                   11),
       {},
       "abcde"},
      {"C1 controls U+0080 and U+009F", "a\u0080b\u0085c\u009Fd", {}, "abcd"},
      {"just outside C1", "\u00A0x\u007E", {}, "\u00A0x~"},
      {"overrides and embeddings", lre + "a" + rlo + "b" + pdf + "\u202B\u202Dc", {}, "abc"},
      {"isolates", lri + "a\u2067b\u2068c" + pdi, {}, "abc"},
      {"neighbours of the marks stay", "\u2029\u202F\u2065\u206A", {}, "\u2029\u202F\u2065\u206A"},
      {"stray and overlong bytes",
       "a\x80"
       "b\xC0\x80"
       "c\xE0\x80\x80"
       "d\xFF",
       {},
       "abcd"},
      {"surrogates and past U+10FFFF",
       "a\xED\xA0\x80"
       "b\xF4\x90\x80\x80"
       "c",
       {},
       "abc"},
      {"truncated sequence at the end", "ab\xE2\x80", {}, "ab"},
      {"C1 written as stray bytes",
       "a\x85"
       "b\x9B"
       "c",
       {},
       "abc"},
      {"controls as spaces",
       "a\nb\tc\u0085d" + rlo + "e",
       {.controls_as_spaces = true},
       "a b c de"},
      {"newlines kept for a multi-line field",
       "a\nb\r\n\u2028c",
       {.keep_newlines = true},
       "a\nb\n\u2028c"},
      {"cut counts code points", "üüüüü", {.max_chars = 3}, "üüü"},
      {"dropped characters are not counted",
       rlo + "\x01"
             "abc\x02"
             "d",
       {.max_chars = 3},
       "abc"},
      {"cut to nothing", "abc", {.max_chars = 0}, ""},
      {"zero-width characters stay unless asked",
       "a\u200Bb\u200Dc\uFEFF",
       {},
       "a\u200Bb\u200Dc\uFEFF"},
      {"zero-width and invisible characters dropped",
       "\u200Ba\u200Cb\u200Dc\u200Ed\u200Fe\u2060f\u2061\u2062\u2063\u2064g\uFEFF"
       "h\u00ADi\u034Fj\u061Ck\u180El\u2065",
       {.drop_invisible = true},
       "abcdefghijkl"},
      {"their neighbours stay",
       "\u200A\u2010\u205F\u206A\uFEFE\u00AC",
       {.drop_invisible = true},
       "\u200A\u2010\u205F\u206A\uFEFE\u00AC"},
      {"dropped invisible characters are not counted",
       "\u200B\u200B\u200Babc\u2060d",
       {.max_chars = 3, .drop_invisible = true},
       "abc"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_text(c.in, c.how), c.want) << c.name;
}
