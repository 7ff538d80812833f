// Zstandard frames, bounded JSON and MessagePack records against good,
// damaged and hostile input.
#include "platform/record/record.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <cstdint>
#include <memory>
#include <string>

namespace platform {
namespace {

using nlohmann::json;

// Checks the record codecs by round trips, size and depth limits, and refusal of broken input,
// reading the outcome from whether the returned optional holds a value. The Zstandard tests pack
// bytes from pattern() or zero_frame() and unpack them under a cap on the output size. The JSON
// and MessagePack tests feed literals and generated nesting to the parsers under a depth limit. No
// state passes from one test to another, so they can run in any order.
std::string pattern(size_t n) {
  std::string s(n, '\0');
  uint32_t x = 12345;
  for (size_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    s[i] = static_cast<char>(i % 7 == 0 ? (x >> 24) : 'a' + i % 5);
  }
  return s;
}

// Streams `total` zero bytes into one frame, optionally declaring its size,
// without ever holding them all in memory.
std::string zero_frame(size_t total, bool declare_size) {
  // The deleter is a plain function pointer, so it has to be handed over beside the context; the
  // context is then freed on return.
  std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> cctx(ZSTD_createCCtx(), ZSTD_freeCCtx);
  ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  // Must come before the first compress call, because the frame header that carries the size is
  // written then.
  if (declare_size) ZSTD_CCtx_setPledgedSrcSize(cctx.get(), total);
  const std::string zeros(1 << 16, '\0');
  std::string out;
  std::string buf(ZSTD_CStreamOutSize(), '\0');
  size_t fed = 0;
  while (true) {
    // The last chunk takes what is left: 300000 bytes go in as four chunks of 65536 and one of
    // 37856.
    const size_t n = std::min(zeros.size(), total - fed);
    fed += n;
    // The end directive goes with the last chunk itself. If that were also the first chunk, zstd
    // would know the whole size and write it into the header even when none was declared, so an
    // undeclared total must exceed 65536.
    const ZSTD_EndDirective mode = fed == total ? ZSTD_e_end : ZSTD_e_continue;
    ZSTD_inBuffer in{zeros.data(), n, 0};
    size_t left = 0;
    // One chunk may need several rounds. While the frame goes on, it is enough that the input was
    // consumed; at the end the call must return 0, or the tail of the frame would still sit inside
    // the context.
    do {
      ZSTD_outBuffer o{buf.data(), buf.size(), 0};
      left = ZSTD_compressStream2(cctx.get(), &o, &in, mode);
      EXPECT_FALSE(ZSTD_isError(left));
      out.append(buf.data(), o.pos);
    } while (mode == ZSTD_e_end ? left != 0 : in.pos < in.size);
    if (mode == ZSTD_e_end) break;
  }
  return out;
}

TEST(ZstdTest, RoundTripsWithChecksum) {
  // Covers empty input, a single byte, and sizes above the 128 KiB a zstd block can hold, so that
  // frames of several blocks are tried too.
  for (size_t n : {size_t{0}, size_t{1}, size_t{1000}, size_t{57600 * 4}, size_t{700000}}) {
    SCOPED_TRACE(n);
    const std::string data = pattern(n);
    auto packed = zstd_compress(data);
    ASSERT_TRUE(packed.has_value());
    // The frame header descriptor follows the 4-byte magic; bit 2 is the checksum flag.
    ASSERT_GT(packed->size(), 4u);
    EXPECT_TRUE(static_cast<uint8_t>((*packed)[4]) & 0x04);
    EXPECT_EQ(ZSTD_getFrameContentSize(packed->data(), packed->size()), n);
    EXPECT_EQ(zstd_decompress(*packed, n), data);  // exactly at the cap
    // With n at 0, n - 1 would wrap to the largest size_t and set no limit at all.
    if (n > 0) {
      EXPECT_FALSE(zstd_decompress(*packed, n - 1).has_value());
    }
  }
}

TEST(ZstdTest, DamagedInputIsRefused) {
  const std::string data = pattern(50000);
  const std::string packed = *zstd_compress(data);
  std::string flipped = packed;
  // Damage in the middle of the frame may break the decoding or just alter the output; in the
  // second case the checksum has to catch it.
  flipped[flipped.size() / 2] ^= 0x5a;
  std::string bad_checksum = packed;
  // The frame ends with its checksum, so here the content decodes intact and the comparison alone
  // can fail.
  bad_checksum.back() ^= 0x01;
  const std::string cases[] = {
      "",
      "not zstd at all",
      packed.substr(0, packed.size() / 2),
      packed.substr(0, packed.size() - 1),
      flipped,
      bad_checksum,
      packed + "trailing junk",
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The cap of 1 MiB is far above the 50000 original bytes, so a refusal can't be blamed on it.
    EXPECT_FALSE(zstd_decompress(cases[i], 1 << 20).has_value()) << "case " << i;
  }
}

TEST(ZstdTest, ConcatenatedFramesAndUnknownSize) {
  const std::string a = *zstd_compress("first ");
  const std::string b = *zstd_compress("second");
  EXPECT_EQ(zstd_decompress(a + b, 100), "first second");
  // The cap covers the joined output: each frame gives 6 bytes and would fit alone, but together
  // they make 12.
  EXPECT_FALSE(zstd_decompress(a + b, 11).has_value());

  const std::string streamed = zero_frame(300000, /*declare_size=*/false);
  // Makes sure the frame really lacks a size, otherwise the lines below would repeat the declared
  // case.
  ASSERT_EQ(ZSTD_getFrameContentSize(streamed.data(), streamed.size()), ZSTD_CONTENTSIZE_UNKNOWN);
  auto out = zstd_decompress(streamed, 300000);
  ASSERT_TRUE(out.has_value());
  EXPECT_EQ(*out, std::string(300000, '\0'));
}

TEST(ZstdTest, BombsStopAtTheCap) {
  const size_t huge = size_t{64} << 20;  // 64 MiB of zeros, a few KiB packed
  // A declared size can be read from the header before decoding, while the other frame reveals its
  // length only as it unpacks. Both must be refused.
  for (bool declared : {true, false}) {
    SCOPED_TRACE(declared ? "declared size" : "unknown size");
    const std::string bomb = zero_frame(huge, declared);
    EXPECT_LT(bomb.size(), 64u * 1024u);
    EXPECT_FALSE(zstd_decompress(bomb, 1 << 20).has_value());
  }
}

TEST(JsonTest, DepthIsBounded) {
  struct Case {
    const char* text;
    int max_depth;
    bool ok;
  };
  // A scalar has depth 0 and each array or object around it adds one. The last row reaches 3
  // through object, array and object; its "you" branch reaches just 2.
  const Case cases[] = {
      {"42", 0, true},
      {"\"s\"", 0, true},
      {"[]", 0, false},
      {"[]", 1, true},
      {"{\"a\":1,\"b\":[2]}", 1, false},
      {"{\"a\":1,\"b\":[2]}", 2, true},
      {"[[[[1]]]]", 3, false},
      {"[[[[1]]]]", 4, true},
      {"{\"top\":[{\"name\":\"x\",\"t\":1.5}],\"you\":{\"rank\":3}}", 3, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_json_bounded(c.text, c.max_depth).has_value(), c.ok)
        << c.text << " depth " << c.max_depth;
  }
  // The brackets match, so the text is valid JSON and depth is the one reason to refuse it.
  const std::string deep = std::string(200000, '[') + std::string(200000, ']');
  EXPECT_FALSE(parse_json_bounded(deep, 32).has_value());
}

TEST(JsonTest, GarbageIsRefused) {
  // Besides broken syntax, this holds extensions that strict JSON lacks (comments, single quotes,
  // NaN), text after a complete value, a byte that can't occur in UTF-8, and half of a surrogate
  // pair.
  const char* cases[] = {"",       "{",       "nul",      "[1,]", "{\"a\" 1}", "1 2",
                         "/*c*/1", "{'a':1}", "\"\xff\"", "[1]]", "NaN",       "\"\\ud800\""};
  for (const char* text : cases) EXPECT_FALSE(parse_json_bounded(text, 8).has_value()) << text;
  // A NUL byte would otherwise end the text early and hide what follows it.
  EXPECT_FALSE(parse_json_bounded(std::string_view("{\"a\":1}\0junk", 12), 8).has_value());
  auto ok = parse_json_bounded(" {\"v\": \"caf\xc3\xa9\", \"n\": -3} ", 8);
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ((*ok)["v"], "caf\xc3\xa9");
  EXPECT_EQ((*ok)["n"], -3);
}

TEST(MsgpackTest, RecordRoundTripsWithTypes) {
  json record = {{"v", 5},
                 {"seed", -123456789012LL},
                 {"cash", 1234.5},
                 {"half", 0.1},
                 {"done", false},
                 {"name", "Some Kyle"},
                 {"snow", json::binary({1, 0, 0, 0, 255, 255, 255, 255})},
                 {"found", {true, false, true}},
                 {"collection", {{"Left Mitten", true}}},
                 {"empty", json::object()}};
  const std::string bytes = to_msgpack(record);
  auto back = from_msgpack(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, record);
  // Equality in this JSON library compares integers and floats by value, so the kinds are checked
  // separately.
  EXPECT_TRUE((*back)["cash"].is_number_float());
  EXPECT_TRUE((*back)["seed"].is_number_integer());
  EXPECT_TRUE((*back)["snow"].is_binary());
  EXPECT_EQ((*back)["snow"].get_binary().size(), 8u);
}

TEST(MsgpackTest, GarbageAndHostileInputIsRefused) {
  const std::string good = to_msgpack(json{{"a", 1}});
  const std::string cases[] = {
      "",
      "\xc1",                           // a byte MessagePack never uses
      good.substr(0, good.size() - 1),  // cut short
      good + '\x00',                    // something after the value
      "\xdb\xff\xff\xff\xff"
      "abc",                                  // a string claiming 4 GiB
      "\xdf\xff\xff\xff\xff",                 // a map claiming 4 G entries
      std::string(1000000, '\x91') + '\x01',  // a million nested arrays
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_FALSE(from_msgpack(cases[i]).has_value()) << "case " << i;
  }
  // 0x91 opens an array of one element, so these are ten arrays around the number 1, exactly at
  // the limit; the next line goes one deeper.
  EXPECT_TRUE(from_msgpack(std::string(10, '\x91') + '\x01', 10).has_value());
  EXPECT_FALSE(from_msgpack(std::string(11, '\x91') + '\x01', 10).has_value());
}

}  // namespace
}  // namespace platform
