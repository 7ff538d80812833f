// The rules a loaded save must leave the game in, whatever the file held;
// shared by the two save targets.
#pragma once

#include "fuzz/fuzz_game.h"

namespace fuzzing {

// Loads the bytes of one save file as the start-up routine does, checks the
// state it applied and plays a few frames on it; or, when the game refuses
// them, checks that nothing changed.
void load_and_check(FuzzGame& f, const std::string& bytes);

}  // namespace fuzzing
