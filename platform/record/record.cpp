// Zstandard, JSON and MessagePack helpers behind bounded, non-throwing calls.
// Everything here may be fed a damaged or hostile file or reply, so each
// decoder caps what it allocates and how deep it descends.
#include "platform/record/record.h"

#include <zstd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace platform {

namespace {

using nlohmann::json;

// The decoder's window limit: enough for any frame whose content fits
// max_out, with a floor so that frames from ordinary streaming encoders
// (which declare a window without knowing the size) still decode.
int window_log_for(size_t max_out) {
  int log = 23;
  while (log < 27 && (size_t{1} << log) < max_out) ++log;
  return log;
}

struct DCtxDeleter {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};
struct CCtxDeleter {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};

// Builds a json value from MessagePack events, refusing nesting beyond a
// limit before the reader recurses into it.
class BoundedBuilder : public nlohmann::json_sax<json> {
 public:
  BoundedBuilder(json& root, int max_depth) : root_(root), max_depth_(max_depth) {}

  bool null() override { return put(json(nullptr)) != nullptr; }
  bool boolean(bool v) override { return put(json(v)) != nullptr; }
  bool number_integer(number_integer_t v) override { return put(json(v)) != nullptr; }
  bool number_unsigned(number_unsigned_t v) override { return put(json(v)) != nullptr; }
  bool number_float(number_float_t v, const string_t&) override { return put(json(v)) != nullptr; }
  bool string(string_t& v) override { return put(json(std::move(v))) != nullptr; }
  bool binary(binary_t& v) override {
    const bool has_subtype = v.has_subtype();
    const auto subtype = v.subtype();
    auto& bytes = static_cast<binary_t::container_type&>(v);
    json b = has_subtype ? json::binary(std::move(bytes), static_cast<std::uint8_t>(subtype))
                         : json::binary(std::move(bytes));
    return put(std::move(b)) != nullptr;
  }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool key(string_t& k) override {
    key_ = std::move(k);
    return true;
  }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  json* put(json&& v) {
    if (stack_.empty()) {
      if (have_root_) return nullptr;
      have_root_ = true;
      root_ = std::move(v);
      return &root_;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    json& slot = parent[key_];
    slot = std::move(v);
    return &slot;
  }
  bool open(json&& container) {
    if (static_cast<int>(stack_.size()) >= max_depth_) return false;
    json* p = put(std::move(container));
    if (p == nullptr) return false;
    stack_.push_back(p);
    return true;
  }
  bool close() {
    if (stack_.empty()) return false;
    stack_.pop_back();
    return true;
  }

  json& root_;
  int max_depth_;
  bool have_root_ = false;
  std::vector<json*> stack_;
  std::string key_;
};

}  // namespace

std::optional<std::string> zstd_compress(std::string_view data, int level) {
  // Making a context allocates and clears its tables, which costs more than
  // compressing a save; each thread keeps one, with a buffer for the output.
  thread_local std::unique_ptr<ZSTD_CCtx, CCtxDeleter> cctx(ZSTD_createCCtx());
  thread_local std::string scratch;
  if (!cctx) return std::nullopt;
  ZSTD_CCtx_reset(cctx.get(), ZSTD_reset_session_and_parameters);
  if (ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1)) ||
      ZSTD_isError(ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_contentSizeFlag, 1))) {
    return std::nullopt;
  }
  const size_t bound = ZSTD_compressBound(data.size());
  if (scratch.size() < bound) scratch.resize(bound);
  const size_t n =
      ZSTD_compress2(cctx.get(), scratch.data(), scratch.size(), data.data(), data.size());
  if (ZSTD_isError(n)) return std::nullopt;
  // Large buffers are not kept for ever, only those the size of a save.
  std::string out(scratch.data(), n);
  if (scratch.size() > (size_t{8} << 20)) std::string().swap(scratch);
  return out;
}

std::optional<std::string> zstd_decompress(std::string_view data, size_t max_out) {
  if (data.empty()) return std::nullopt;
  // A size written in the first frame's header is checked before any work;
  // later frames and frames without a size are held to the cap as they decode.
  const unsigned long long declared = ZSTD_getFrameContentSize(data.data(), data.size());
  if (declared == ZSTD_CONTENTSIZE_ERROR) return std::nullopt;
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN && declared > max_out) return std::nullopt;

  std::unique_ptr<ZSTD_DCtx, DCtxDeleter> dctx(ZSTD_createDCtx());
  if (!dctx) return std::nullopt;
  if (ZSTD_isError(
          ZSTD_DCtx_setParameter(dctx.get(), ZSTD_d_windowLogMax, window_log_for(max_out)))) {
    return std::nullopt;
  }

  std::string out;
  if (declared != ZSTD_CONTENTSIZE_UNKNOWN) out.reserve(static_cast<size_t>(declared));
  std::vector<char> chunk(ZSTD_DStreamOutSize());
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  size_t last = 1;  // nonzero until a frame has been completed
  while (true) {
    ZSTD_outBuffer o{chunk.data(), chunk.size(), 0};
    last = ZSTD_decompressStream(dctx.get(), &o, &in);
    if (ZSTD_isError(last)) return std::nullopt;
    if (o.pos > max_out - out.size()) return std::nullopt;
    out.append(chunk.data(), o.pos);
    // Done when all input is used and the decoder holds nothing more back
    // (a full output chunk may mean more is buffered inside it).
    if (in.pos == in.size && o.pos < o.size) break;
  }
  if (last != 0) return std::nullopt;  // the input ended inside a frame
  return out;
}

std::optional<json> parse_json_bounded(std::string_view text, int max_depth) {
  // The parser stops at a NUL byte as if the text ended there, which would let
  // junk after it through; JSON text never holds one.
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  // The parser itself keeps its own stack on the heap, so depth here is about
  // what the game is willing to walk later, not about the parser's safety.
  bool too_deep = false;
  json::parser_callback_t limit = [&too_deep, max_depth](int depth, json::parse_event_t event,
                                                         json&) {
    if ((event == json::parse_event_t::object_start || event == json::parse_event_t::array_start) &&
        depth >= max_depth) {
      too_deep = true;
      return false;
    }
    return true;
  };
  json result = json::parse(text.begin(), text.end(), limit, /*allow_exceptions=*/false,
                            /*ignore_comments=*/false);
  if (too_deep || result.is_discarded()) return std::nullopt;
  return result;
}

std::string json_text(const std::optional<json>& doc, const char* key) {
  if (!doc || !doc->is_object()) return "";
  const auto it = doc->find(key);
  return it != doc->end() && it->is_string() ? it->get<std::string>() : "";
}

std::string to_msgpack(const json& value) {
  std::string out;
  json::to_msgpack(value, out);
  return out;
}

std::optional<json> from_msgpack(std::string_view bytes, int max_depth) {
  json result;
  BoundedBuilder builder(result, max_depth);
  const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data());
  const bool ok = json::sax_parse(first, first + bytes.size(), &builder,
                                  nlohmann::json::input_format_t::msgpack, /*strict=*/true);
  if (!ok) return std::nullopt;
  return result;
}

namespace {

constexpr char B64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t v = uint32_t(uint8_t(bytes[i])) << 16 | uint32_t(uint8_t(bytes[i + 1])) << 8 |
                       uint8_t(bytes[i + 2]);
    out += B64[v >> 18];
    out += B64[(v >> 12) & 63];
    out += B64[(v >> 6) & 63];
    out += B64[v & 63];
  }
  const size_t rest = bytes.size() - i;
  if (rest > 0) {
    uint32_t v = uint32_t(uint8_t(bytes[i])) << 16;
    if (rest == 2) v |= uint32_t(uint8_t(bytes[i + 1])) << 8;
    out += B64[v >> 18];
    out += B64[(v >> 12) & 63];
    out += rest == 2 ? B64[(v >> 6) & 63] : '=';
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text, size_t max_out) {
  if (text.size() % 4 != 0) return std::nullopt;
  if (text.size() / 4 * 3 > max_out + 2) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    const int pad = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    if (pad == 1 && text[i + 2] == '=') return std::nullopt;  // "x=y=" is not padding
    int v[4] = {0, 0, 0, 0};
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = b64_value(text[i + size_t(k)]);
      if (v[k] < 0) return std::nullopt;
    }
    const uint32_t word =
        uint32_t(v[0]) << 18 | uint32_t(v[1]) << 12 | uint32_t(v[2]) << 6 | uint32_t(v[3]);
    // Bits below the last whole byte must be zero, or two texts would mean one record.
    if ((pad == 1 && (word & 0xff) != 0) || (pad == 2 && (word & 0xffff) != 0)) return std::nullopt;
    out += char(word >> 16);
    if (pad < 2) out += char((word >> 8) & 0xff);
    if (pad < 1) out += char(word & 0xff);
  }
  if (out.size() > max_out) return std::nullopt;
  return out;
}

}  // namespace platform
