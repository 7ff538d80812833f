// Fuzz target: the decoders for bytes the game keeps and exchanges, each fed
// the same input. What a decoder accepts must encode back to what decodes
// the same again, and the bounds each one promises must hold.
#include "fuzz/fuzz_game.h"
#include "platform/record/record.h"

namespace {

using fuzzing::check;
using nlohmann::json;

// Nesting of arrays and objects: 0 for a scalar.
int depth_of(const json& v) {
  if (!v.is_structured()) return 0;
  int deepest = 0;
  for (const auto& child : v) deepest = std::max(deepest, depth_of(child));
  return deepest + 1;
}

std::string text_of(const json& v) {
  return v.dump(-1, ' ', false, json::error_handler_t::strict);
}

void zstd(std::string_view in, size_t cap) {
  const auto out = platform::zstd_decompress(in, cap);
  if (!out) return;
  check(out->size() <= cap, "decompression keeps to its cap");
  const auto again = platform::zstd_compress(*out, 1);
  check(again.has_value(), "what decompresses compresses");
  const auto back = platform::zstd_decompress(*again, cap);
  check(back && *back == *out, "compressed output decompresses to itself");
}

void msgpack(std::string_view in, int max_depth) {
  const auto v = platform::from_msgpack(in, max_depth);
  if (!v) return;
  check(depth_of(*v) <= max_depth, "MessagePack nesting keeps to its bound");
  // Compared as bytes, which holds for NaN too.
  const std::string bytes = platform::to_msgpack(*v);
  const auto again = platform::from_msgpack(bytes, max_depth);
  check(again && platform::to_msgpack(*again) == bytes, "MessagePack reads back what it wrote");
}

void json_text(std::string_view in, int max_depth) {
  const auto v = platform::parse_json_bounded(in, max_depth);
  if (!v) return;
  check(depth_of(*v) <= max_depth, "JSON nesting keeps to its bound");
  const std::string text = text_of(*v);
  const auto again = platform::parse_json_bounded(text, max_depth);
  check(again && text_of(*again) == text, "JSON reads back what it wrote");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in = fuzzing::bytes_of(data, size);
  // The bounds the game uses: a save's 4 MiB, a board's depth of 4, the daily
  // file's 16, MessagePack's default 64; and small ones, where edges lie.
  zstd(in, 4 * 1024 * 1024);
  zstd(in, 64);
  msgpack(in, 64);
  msgpack(in, 2);
  json_text(in, 16);
  json_text(in, 1);
  return 0;
}
