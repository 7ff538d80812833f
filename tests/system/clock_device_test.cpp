// Calendar dates, the desktop device's refusals and its random bytes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/system/desktop_device.h"
#include "platform/system/system_clock.h"

namespace platform {
namespace {

TEST(SystemClockTest, UtcDates) {
  SystemClock clock;
  struct Case {
    int64_t t;
    const char* date;
  };
  const Case cases[] = {
      {0, "1970-01-01"},          {86399, "1970-01-01"},      {86400, "1970-01-02"},
      {-1, "1969-12-31"},         {951782400, "2000-02-29"},  {1709164800, "2024-02-29"},
      {4102444799, "2099-12-31"}, {4102444800, "2100-01-01"},
  };
  for (const Case& c : cases) EXPECT_EQ(clock.utc_date(c.t), c.date) << c.t;
}

TEST(SystemClockTest, NowAndTodayLookRight) {
  SystemClock clock;
  EXPECT_GT(clock.unix_time(), 1600000000);
  // The fine clock agrees with the whole seconds and carries a fraction.
  const int64_t before = clock.unix_time();
  double fine = clock.unix_seconds();
  const int64_t after = clock.unix_time();
  EXPECT_GE(fine, double(before));
  EXPECT_LT(fine, double(after + 1));
  for (int k = 0; k < 50 && fine == std::floor(fine); ++k) fine = clock.unix_seconds();
  EXPECT_NE(fine, std::floor(fine));
  // "YYYY-MM-DD": digits everywhere but the two hyphens.
  const std::string today = clock.today_local();
  ASSERT_EQ(today.size(), 10u) << today;
  for (size_t i = 0; i < today.size(); ++i) {
    if (i == 4 || i == 7) {
      EXPECT_EQ(today[i], '-') << today;
    } else {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(today[i]))) << today;
    }
  }
}

TEST(DesktopDeviceTest, FlagsAndSafeArea) {
  DesktopDevice plain;
  EXPECT_FALSE(plain.is_mobile());
  EXPECT_FALSE(plain.has_play_tag());
  DesktopDevice tagged(true, true);
  EXPECT_TRUE(tagged.is_mobile());
  EXPECT_TRUE(tagged.has_play_tag());
  const Rect area = plain.safe_area({720.0, 1400.0});
  EXPECT_EQ(area, (Rect{{0.0, 0.0}, {720.0, 1400.0}}));
  plain.vibrate(50);  // no motor: must simply return
}

TEST(DesktopDeviceTest, OnlyPlainUrlsAreOpened) {
  DesktopDevice device;
  const char* refused[] = {"",
                           "https://x.test/a b",
                           "https://x.test/\tx",
                           "https://x.test/\n",
                           "https://x.test/\x7f",
                           "https://x.test/\xc2\xa0"};
  for (const char* url : refused) {
    EXPECT_FALSE(DesktopDevice::url_is_plain(url)) << url;
    EXPECT_FALSE(device.open_url(url)) << url;
  }
  EXPECT_TRUE(DesktopDevice::url_is_plain("https://x.test/get?v=1.2&p=a%20b#top"));
}

TEST(DesktopDeviceTest, ModelNameIsShortAndPrintable) {
  DesktopDevice device;
  const std::string name = device.model_name();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 64u);
  for (unsigned char c : name) EXPECT_TRUE(std::isprint(c)) << int(c);
  EXPECT_EQ(device.model_name(), name);

  EXPECT_EQ(DesktopDevice::clean_model_name("  ThinkPad\tX1\n"), "ThinkPad X1");
  EXPECT_EQ(DesktopDevice::clean_model_name("a\x1b[31mb\xff"), "a [31mb");
  EXPECT_EQ(DesktopDevice::clean_model_name(std::string(100, 'm')).size(), 64u);
}

TEST(DesktopDeviceTest, SecureRandomFillsAndVaries) {
  DesktopDevice device;
  for (size_t n : {0u, 1u, 16u, 300u}) EXPECT_EQ(device.secure_random(n).size(), n);
  // Two 32-byte draws agree with probability 2^-256.
  EXPECT_NE(device.secure_random(32), device.secure_random(32));
}

// A seed in the environment makes runs repeatable (for comparing
// screenshots); only the devices made while it is set are affected.
TEST(DesktopDeviceTest, SeedFromEnvironmentRepeatsTheBytes) {
  setenv("QUELLMARK_SEED", "7", 1);
  DesktopDevice a, b;
  setenv("QUELLMARK_SEED", "8", 1);
  DesktopDevice other;
  unsetenv("QUELLMARK_SEED");
  DesktopDevice unseeded;
  const std::vector<uint8_t> first = a.secure_random(13);
  EXPECT_EQ(first.size(), 13u);
  EXPECT_EQ(b.secure_random(13), first);
  EXPECT_NE(a.secure_random(13), first);  // the stream goes on
  EXPECT_NE(other.secure_random(13), first);
  EXPECT_NE(unseeded.secure_random(32), unseeded.secure_random(32));
}

TEST(DesktopDeviceTest, TextInputWithoutVideoIsHarmless) {
  ASSERT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
  DesktopDevice device;
  device.start_text_input();
  device.stop_text_input();
  EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

}  // namespace
}  // namespace platform
