// Fuzz target: the record inside save.dat. The input is the uncompressed
// MessagePack record; it is compressed as the game compresses it and loaded,
// so that mutations reach the keys and values instead of dying at the
// compressed frame's checksum.
#include "fuzz/save_checks.h"
#include "platform/record/record.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto packed = platform::zstd_compress(fuzzing::bytes_of(data, size), 1);
  if (!packed) return 0;
  fuzzing::FuzzGame& f = fuzzing::next_input();
  fuzzing::load_and_check(f, *packed);
  return 0;
}
