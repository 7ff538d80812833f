// Fuzz target: the bytes of save.dat, through the loader's entry point, to
// the game state they load into (decompression, record, the rebuilt job, the
// offline pay).
#include "fuzz/save_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzGame& f = fuzzing::next_input();
  fuzzing::load_and_check(f, std::string(fuzzing::bytes_of(data, size)));
  return 0;
}
