// The shared part of the fuzz targets; see fuzz_game.h.
#include "fuzz/fuzz_game.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/core/clean_text.h"

namespace fuzzing {

namespace {

// QUELLMARK_FUZZ_DIR when set (scripts/fuzz.sh points it at a folder it
// removes afterwards, since libFuzzer ends the process without running the
// game's destructors), else memory or /tmp.
std::string scratch_parent() {
  const char* env = std::getenv("QUELLMARK_FUZZ_DIR");
  if (env != nullptr && env[0] != '\0') return env;
  std::error_code ec;
  return std::filesystem::is_directory("/dev/shm", ec) ? "/dev/shm" : "/tmp";
}

}  // namespace

FuzzGame::FuzzGame(const std::vector<std::string>& args)
    : tp(scratch_parent()), plat(tp.platform()), game(plat) {
  game.startup(args);
}

void FuzzGame::reset() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(tp.dir, ec))
    std::filesystem::remove_all(entry.path(), ec);
  tp.console.lines.clear();
  tp.console.errors.clear();
  tp.console.exit_requested = false;
  tp.console.exit_status = -1;
  tp.http.sent.clear();
  tp.device.opened.clear();
  game.toast_queue.clear();
  game.run.career.collection.clear();
}

void FuzzGame::put_file(const std::string& name, std::string_view bytes) {
  std::ofstream out(tp.dir + "/" + name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
}

void FuzzGame::frames(int n) {
  for (int k = 0; k < n; ++k) {
    game.process(1.0 / 60.0);
    ++tp.frames;
  }
}

FuzzGame& next_input() {
  // Never destroyed: libFuzzer ends the process from inside an input.
  static FuzzGame* game = new FuzzGame({"--fresh"});
  game->reset();
  return *game;
}

std::string_view bytes_of(const uint8_t* data, size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

void check(bool holds, const char* rule) {
  if (holds) return;
  std::fprintf(stderr, "fuzz: broken rule: %s\n", rule);
  std::abort();
}

bool is_clean(const std::string& text) {
  return platform::clean_text(text) == text;
}

}  // namespace fuzzing

namespace fuzzing {

platform::HttpResponse reply_of(const uint8_t* data, size_t size) {
  static constexpr int STATUSES[8] = {200, 200, 200, 200, 0, 429, 500, 404};
  platform::HttpResponse r;
  if (size == 0) return r;
  r.status = STATUSES[data[0] & 7];
  r.body = std::string(bytes_of(data + 1, size - 1));
  if (r.status == 0) r.error = "timed out";
  return r;
}

}  // namespace fuzzing
