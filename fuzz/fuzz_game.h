// What the fuzz targets share: one game per process on the test platform,
// its data directory on a memory file system where there is one (so that a
// save's fsync costs nothing), and a check that stops the run with a message
// when an input breaks a rule the game must keep.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/game.h"
#include "tests/support/test_platform.h"

namespace fuzzing {

// The game, started once with these switches and reused for every input:
// building the HUD and synthesising the sounds would otherwise cost more
// than everything an input drives.
struct FuzzGame {
  explicit FuzzGame(const std::vector<std::string>& args);
  testsupport::TestPlatform tp;
  platform::Platform plat;
  Game game;

  // Empties the data directory and whatever the last input left in the
  // console, the network's record and the toast queue.
  void reset();
  // Writes a file into the data directory as it is, without the game's help.
  void put_file(const std::string& name, std::string_view bytes);
  // Runs n frames, counting them as the platform does.
  void frames(int n);
};

// The process's game, a fresh one (--fresh) made at the first call, reset
// for the next input.
FuzzGame& next_input();

std::string_view bytes_of(const uint8_t* data, size_t size);

// Aborts with the rule's text when it does not hold, so that libFuzzer keeps
// the input that broke it.
void check(bool holds, const char* rule);

// True when showing or printing the text needs no more cleaning.
bool is_clean(const std::string& text);

}  // namespace fuzzing

namespace fuzzing {

// A reply as the network hands it over: the input's first byte chooses the
// HTTP status (mostly 200, which is the one that gets parsed), the rest is
// the body. The first byte's higher bits stay for the target's own choices.
platform::HttpResponse reply_of(const uint8_t* data, size_t size);

}  // namespace fuzzing
