// Runs the Cairo tests against a private fontconfig setup that knows no
// system fonts, so text only finds the game's font when registration works.
// The variable must be set before fontconfig first initialises, hence a
// static initialiser; the registration itself runs as a global environment.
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

const bool g_config_written = [] {
  std::error_code ec;
  fs::path root = isolated_root();
  fs::create_directories(root / "cache", ec);
  fs::path conf = root / "fonts.conf";
  std::ofstream out(conf);
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n"
      << "<fontconfig><cachedir>" << (root / "cache").string() << "</cachedir></fontconfig>\n";
  out.close();
  setenv("FONTCONFIG_FILE", conf.c_str(), 1);
  unsetenv("FONTCONFIG_PATH");
  return bool(out);
}();

class FontEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    g_registered = platform::register_game_fonts(platform::find_font_dir(""));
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
  return g_config_written && g_registered;
}

}  // namespace cairotest
