// The money and time formatters every screen of the game uses.
#include "sim/format.h"

#include <gtest/gtest.h>

#include <limits>

TEST(Format, MoneyAndDurations) {
  struct Money {
    double v;
    const char* want;
  } money[] = {{0, "$0.00"},
               {123.45, "$123.45"},
               {999.99, "$999.99"},
               {1000, "$1.0k"},
               {1500, "$1.5k"},
               {999949, "$999.9k"},
               {999950, "$1000.0k"},
               {2500000, "$2.5M"},
               {2.5e40, "$2.50e7Dc"},
               {3e33, "$3.0Dc"},
               {std::numeric_limits<double>::infinity(), "$---"}};
  for (const auto& m : money) EXPECT_EQ(game::_fmt(m.v), m.want) << m.v;

  struct Dur {
    std::string (*f)(double);
    double s;
    const char* want;
  } durations[] = {
      {game::_fmt_secs, 12.2, "13s"},
      {game::_fmt_secs, 89.5, "90s"},
      {game::_fmt_secs, 90, "1m 30s"},
      {game::_fmt_secs, 605.7, "10m 05s"},
      {game::_fmt_time, 59, "0m"},
      {game::_fmt_time, 61, "1m"},
      {game::_fmt_time, 7200, "2h 0m"},
      {game::_fmt_time, 10800, "3h 0m"},
      {game::_fmt_clock, 67.3, "1:07.3"},
      {game::_fmt_clock, 5, "0:05.0"},
      {game::_fmt_clock, 600, "10:00.0"},
      {game::_fmt_clock, std::numeric_limits<double>::infinity(), "-"},
  };
  for (const auto& d : durations) EXPECT_EQ(d.f(d.s), d.want) << d.s;
}
