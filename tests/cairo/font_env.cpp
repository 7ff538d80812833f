// Runs the Cairo tests against a private fontconfig setup that knows no
// system fonts, so text only finds the game's font when registration works.
// A global test environment sets it up before the first test.
#include "tests/cairo/font_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/cairo/fonts.h"

namespace {

namespace fs = std::filesystem;

bool g_registered = false;

fs::path isolated_root() {
  std::error_code ec;
  return fs::temp_directory_path(ec) / ("quellmark-test-fc-" + std::to_string(getpid()));
}

// Fontconfig reads FONTCONFIG_FILE once, when it first initialises; nothing in
// these tests touches it before the environment is set up.
bool write_isolated_config() {
  std::error_code ec;
  fs::path root = isolated_root();
  fs::create_directories(root / "cache", ec);
  fs::path conf = root / "fonts.conf";
  std::ofstream out(conf);
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
      << "<fontconfig><cachedir>" << (root / "cache").string() << "</cachedir></fontconfig>\n";
  out.close();
  if (!out) return false;
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  unsetenv("FONTCONFIG_PATH");
  return true;
}

class FontEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_registered =
        write_isolated_config() && platform::register_game_fonts(platform::find_font_dir(""));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(isolated_root(), ec);
  }
};

[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new FontEnvironment);

}  // namespace

namespace cairotest {

bool fonts_registered() {
  return g_registered;
}

}  // namespace cairotest
