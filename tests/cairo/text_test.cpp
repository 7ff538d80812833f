// Tests of the game font's registration and of Pango text on the Cairo
// canvas: measuring, placement, and the rendered-text cache.
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <string>
#include <thread>

#include "platform/cairo/cairo_canvas.h"
#include "platform/cairo/fonts.h"
#include "platform/cairo/text_engine.h"
#include "tests/cairo/font_env.h"

namespace {

namespace fs = std::filesystem;
using platform::CairoSurface;
using platform::Color;
using platform::TextEngine;
using platform::Vec2;

constexpr Color kWhite{1, 1, 1, 1};
constexpr Color kInk{0.086, 0.086, 0.086, 1};
constexpr Color kYellow{1, 0.88, 0.3, 1};

uint32_t pixel(CairoSurface& s, int x, int y) {
  s.flush();
  const unsigned char* row = s.data() + size_t(y) * size_t(s.stride());
  return reinterpret_cast<const uint32_t*>(row)[x];
}

struct Ink {
  int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
  bool any() const { return x1 >= 0; }
  double centre_x() const { return (x0 + x1 + 1) * 0.5; }
};

Ink ink_of(CairoSurface& s) {
  Ink ink;
  for (int y = 0; y < s.height(); ++y) {
    for (int x = 0; x < s.width(); ++x) {
      if ((pixel(s, x, y) >> 24) < 32) continue;
      ink.x0 = std::min(ink.x0, x);
      ink.x1 = std::max(ink.x1, x);
      ink.y0 = std::min(ink.y0, y);
      ink.y1 = std::max(ink.y1, y);
    }
  }
  return ink;
}

int max_channel_difference(CairoSurface& a, CairoSurface& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      uint32_t p = pixel(a, x, y), q = pixel(b, x, y);
      for (int sh = 0; sh < 32; sh += 8) {
        worst = std::max(worst, std::abs(int((p >> sh) & 255) - int((q >> sh) & 255)));
      }
    }
  }
  return worst;
}

TEST(GameFont, RegisteredFontIsFoundAndMeasures) {
  ASSERT_TRUE(cairotest::fonts_registered());
  // The isolation holds: fontconfig knows no system font, only the game's.
  FcFontSet* system_fonts = FcConfigGetFonts(FcConfigGetCurrent(), FcSetSystem);
  EXPECT_TRUE(!system_fonts || system_fonts->nfont == 0);
  FcFontSet* app_fonts = FcConfigGetFonts(FcConfigGetCurrent(), FcSetApplication);
  ASSERT_TRUE(app_fonts);
  EXPECT_EQ(app_fonts->nfont, 1);
  EXPECT_EQ(platform::resolve_font_family(platform::game_font()), platform::GAME_FONT_FAMILY);

  TextEngine engine;
  const double w32 = engine.width(platform::game_font(), "LEVEL UP!", 32);
  const double w64 = engine.width(platform::game_font(), "LEVEL UP!", 64);
  EXPECT_GT(w32, 50.0);
  EXPECT_NEAR(w64, 2.0 * w32, 0.01 * w64);  // unhinted: widths scale with size
  EXPECT_GT(engine.width(platform::game_font(), "$1,234.50", 32), 0.0);
  EXPECT_EQ(engine.width(platform::game_font(), "", 32), 0.0);
  // The measured width is what a cached lookup returns.
  EXPECT_EQ(engine.width(platform::game_font(), "LEVEL UP!", 32), w32);

  EXPECT_FALSE(platform::register_game_fonts("/nonexistent/fonts"));
  EXPECT_FALSE(platform::register_game_fonts(""));
}

TEST(GameFont, FontFolderIsFoundBesideAnInstalledBinaryOrInTheSourceTree) {
  std::error_code ec;
  fs::path root = fs::temp_directory_path(ec) / ("quellmark-install-" + std::to_string(getpid()));
  fs::create_directories(root / "bin", ec);
  fs::create_directories(root / "share" / "quellmark" / "fonts", ec);
  std::ofstream(root / "share" / "quellmark" / "fonts" / platform::GAME_FONT_FILE) << "x";
  std::string found = platform::find_font_dir((root / "bin" / "quellmark").string());
  EXPECT_TRUE(fs::equivalent(found, root / "share" / "quellmark" / "fonts", ec)) << found;
  fs::remove_all(root, ec);

  found = platform::find_font_dir("/nonexistent/bin/quellmark");
  EXPECT_TRUE(fs::equivalent(found, fs::path(QUELLMARK_SOURCE_DIR) / "fonts", ec)) << found;
}

struct PlacementCase {
  const char* name;
  double box_width;
  double outline;
};

TEST(CairoText, LandsOnItsBaselineLeftOrCentredInTheBox) {
  const PlacementCase cases[] = {{"plain left", -1, 0},
                                 {"plain centred", 300, 0},
                                 {"outlined left", -1, 8},
                                 {"outlined centred", 300, 8}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Ink ink[2];
    for (int i = 0; i < 2; ++i) {
      CairoSurface s(500, 160, std::make_shared<TextEngine>());
      s.canvas().outlined_text(platform::game_font(), {100, 110}, "LEVEL UP!", c.box_width,
                               i == 0 ? 48 : 24, kYellow, c.outline, kInk);
      ink[i] = ink_of(s);
      ASSERT_TRUE(ink[i].any());
      if (c.box_width > 0) {
        EXPECT_NEAR(ink[i].centre_x(), 100 + c.box_width / 2, 3.0);
      } else {
        EXPECT_NEAR(ink[i].x0, 100 - c.outline * 0.5, 5.0);
      }
    }
    // The hand-drawn letters dip a little below the baseline, in proportion
    // to the size; text hung from its top would end 20 px apart.
    EXPECT_GE(ink[0].y1, 110);
    EXPECT_LT(ink[0].y1, 110 + 0.2 * 48 + c.outline * 0.5);
    EXPECT_NEAR(ink[0].y1, ink[1].y1, 6.0);
    EXPECT_LT(ink[0].y0, ink[1].y0 - 10);
  }
}

struct CacheCase {
  const char* name;
  Vec2 pos;
  double box_width;
  double outline;
  Color col;
  Color outline_col;
  Vec2 offset;
  Vec2 scale;
};

// Start-up hands the engine out before its fonts are ready: text asked for
// meanwhile waits for open() on the other thread and comes out as ever.
TEST(CairoText, AnEngineOpenedLaterWaitsAndThenDrawsAsEver) {
  auto later = std::make_shared<TextEngine>(TextEngine::OpenLater{});
  auto now = std::make_shared<TextEngine>();
  std::atomic<bool> opened{false};
  std::thread opener([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    opened = true;
    later->open();
  });
  const double w = later->width(platform::game_font(), "$1,234.50", 40);
  EXPECT_TRUE(opened);
  opener.join();
  EXPECT_EQ(w, now->width(platform::game_font(), "$1,234.50", 40));
  CairoSurface a(400, 120, later), b(400, 120, now);
  for (CairoSurface* s : {&a, &b}) {
    s->canvas().outlined_text(platform::game_font(), {10, 70}, "JOB 1", -1, 40, kYellow, 8, kInk);
  }
  ASSERT_TRUE(ink_of(a).any());
  EXPECT_EQ(max_channel_difference(a, b), 0);
}

TEST(CairoText, CachedTextPaintsTheSamePixelsAsLiveText) {
  const Color faded{1, 1, 1, 0.5}, faded_ink{0.086, 0.086, 0.086, 0.5};
  const CacheCase cases[] = {
      {"plain", {10, 60}, -1, 0, kWhite, kWhite, {0, 0}, {1, 1}},
      {"outlined centred", {0, 70}, 400, 12, kYellow, kInk, {0, 0}, {1, 1}},
      {"translucent", {20, 60}, -1, 7, faded, faded_ink, {0, 0}, {1, 1}},
      {"outline alpha differs", {20, 60}, -1, 7, kWhite, faded_ink, {0, 0}, {1, 1}},
      {"scaled and moved", {5, 40}, -1, 6, kWhite, kInk, {7.3, 3.6}, {1.5, 1.5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cached_engine = std::make_shared<TextEngine>();
    auto live_engine = std::make_shared<TextEngine>();
    live_engine->set_cache_enabled(false);
    CairoSurface cached(400, 120, cached_engine), live(400, 120, live_engine);
    for (CairoSurface* s : {&cached, &live}) {
      s->canvas().set_transform(c.offset, 0, c.scale);
      s->canvas().outlined_text(platform::game_font(), c.pos, "$1,234.50", c.box_width, 40, c.col,
                                c.outline, c.outline_col);
    }
    // Again from the filled cache.
    cached.clear();
    cached.canvas().outlined_text(platform::game_font(), c.pos, "$1,234.50", c.box_width, 40, c.col,
                                  c.outline, c.outline_col);
    EXPECT_EQ(cached_engine->stats().hits, 1u);
    EXPECT_EQ(cached_engine->stats().entries, 1u);
    ASSERT_TRUE(ink_of(live).any());
    EXPECT_LE(max_channel_difference(cached, live), 2);
  }
}

TEST(CairoText, ResampledCachedTextKeepsItsPlace) {
  // Turned text, and text at a scale of a zoom animation, are painted from
  // the cache through a filter; they must still cover the same area.
  const struct {
    double rotation;
    double scale;
  } cases[] = {{std::numbers::pi / 6, 1.0}, {0.0, 0.93}, {0.0, 1.37}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rotation + c.scale);
    auto cached_engine = std::make_shared<TextEngine>();
    auto live_engine = std::make_shared<TextEngine>();
    live_engine->set_cache_enabled(false);
    CairoSurface cached(300, 300, cached_engine), live(300, 300, live_engine);
    for (CairoSurface* s : {&cached, &live}) {
      s->canvas().set_transform({150, 150}, c.rotation, {c.scale, c.scale});
      s->canvas().outlined_text(platform::game_font(), {-100, 10}, "NEW JOB", 200, 36, kWhite, 7,
                                kInk);
    }
    Ink a = ink_of(cached), b = ink_of(live);
    ASSERT_TRUE(b.any());
    EXPECT_NEAR(a.x0, b.x0, 2);
    EXPECT_NEAR(a.x1, b.x1, 2);
    EXPECT_NEAR(a.y0, b.y0, 2);
    EXPECT_NEAR(a.y1, b.y1, 2);
  }
}

TEST(CairoText, CacheStaysWithinItsLimitsAndKeysOnWhatIsShown) {
  auto engine = std::make_shared<TextEngine>();
  engine->set_cache_limits(3, 64u << 20);
  CairoSurface s(200, 60, engine);
  auto draw = [&](const char* text, int size = 24, Color col = kWhite) {
    s.canvas().outlined_text(platform::game_font(), {0, 40}, text, -1, size, col, 6, kInk);
  };
  for (const char* t : {"A", "B", "C", "D", "E"}) draw(t);
  EXPECT_EQ(engine->stats().entries, 3u);
  EXPECT_EQ(engine->stats().misses, 5u);
  draw("E");
  EXPECT_EQ(engine->stats().hits, 1u);
  draw("A");  // evicted as the least recently used
  EXPECT_EQ(engine->stats().misses, 6u);
  // A different size, colour or scale is a different picture.
  draw("A", 30);
  draw("A", 24, kYellow);
  s.canvas().set_transform({0, 0}, 0, {2, 2});
  draw("A");
  EXPECT_EQ(engine->stats().misses, 9u);
  EXPECT_GT(engine->stats().bytes, 0u);
  // The frames of a zoom share one rendering.
  for (double k : {0.9, 0.91, 0.93, 0.97}) {
    s.canvas().set_transform({0, 0}, 0, {k, k});
    draw("A");
  }
  EXPECT_EQ(engine->stats().misses, 10u);

  engine->clear_caches();
  EXPECT_EQ(engine->stats().entries, 0u);
  EXPECT_EQ(engine->stats().bytes, 0u);
  s.clear();
  s.canvas().text(platform::game_font(), {0, 40}, "", -1, 24, kWhite);
  EXPECT_FALSE(ink_of(s).any());
}

}  // namespace
