// Fuzz target: the record inside save.dat. The input is the uncompressed
// MessagePack record; it is compressed as the game compresses it and loaded,
// so that mutations reach the keys and values instead of dying at the
// compressed frame's checksum. Most seeds leave out the 230 KB cell grid,
// which would otherwise take nearly every mutation and most of the time: a
// record without "snow" gets a real grid put in before it is compressed.
#include "fuzz/save_checks.h"
#include "platform/record/record.h"

namespace {

// The cells of a fresh first job, packed as a save packs them.
nlohmann::json fresh_grid(const Game& g) {
  std::vector<uint8_t> bytes;
  bytes.reserve(g.run.job.grid.snow.size() * 4);
  for (const int32_t cell : g.run.job.grid.snow)
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(uint8_t(uint32_t(cell) >> shift));
  return nlohmann::json::binary(std::move(bytes));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzzing::FuzzGame& f = fuzzing::next_input();
  static const nlohmann::json grid = fresh_grid(f.game);
  std::string record(fuzzing::bytes_of(data, size));
  if (auto r = platform::from_msgpack(record); r && r->is_object() && !r->contains("snow")) {
    (*r)["snow"] = grid;
    record = platform::to_msgpack(*r);
  }
  const auto packed = platform::zstd_compress(record, 1);
  if (!packed) return 0;
  fuzzing::load_and_check(f, *packed);
  return 0;
}
