// Pure helpers for the bytes the game keeps and exchanges: Zstandard frames
// with a bounded decoder, JSON text with bounded nesting, MessagePack
// records and base64. None of them throws; every failure is an empty optional.
#pragma once

#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// One Zstandard frame with its content size and checksum recorded.
std::optional<std::string> zstd_compress(std::string_view data, int level = 3);

// Decodes one or more concatenated frames. Fails when the input is damaged,
// truncated or empty, or when the output would exceed max_out bytes: a frame
// that declares a larger size is refused before decoding, and one of unknown
// size is streamed and abandoned at the cap. Besides the output, the decoder's
// window is held to about max_out (never less than 8 MiB, never more than
// 128 MiB), so a hostile header cannot demand a huge allocation either.
std::optional<std::string> zstd_decompress(std::string_view data, size_t max_out);

// Parses JSON text strictly (no comments, nothing after the value, valid
// UTF-8). max_depth is the number of nested arrays and objects allowed: 0
// admits only a bare scalar, 1 a flat array or object, and so on.
std::optional<nlohmann::json> parse_json_bounded(std::string_view text, int max_depth);

// The string under key in a parsed object, or "" when there is no object,
// no such key, or something else under it: what a reply's field says.
std::string json_text(const std::optional<nlohmann::json>& doc, const char* key);

std::string to_msgpack(const nlohmann::json& value);

// Reads exactly one MessagePack value that fills the whole input. Nesting is
// bounded because the reader descends recursively: a file of a million
// one-element arrays would otherwise exhaust the stack.
std::optional<nlohmann::json> from_msgpack(std::string_view bytes, int max_depth = 64);

// Standard base64 with padding.
std::string base64_encode(std::string_view bytes);

// Reads standard base64 strictly: the padded alphabet only, no white space, no
// bits left over. Fails as well when the result would exceed max_out bytes.
std::optional<std::string> base64_decode(std::string_view text, size_t max_out);

}  // namespace platform
