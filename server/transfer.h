// Moving a game between devices: a save held for a moment under a short code.
// A code is 10 letters and digits of Crockford's base32 (no I, L, O or U to
// mistake), 50 bits from the operating system's generator, shown as
// ABCD-EFGH-JK. The store keeps only the code's SHA-256, so that a copy of the
// database gives no code that still works.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "server/store.h"

namespace server {

inline constexpr size_t TRANSFER_SAVE_MAX = 64 * 1024;  // a save file's bytes, at most
inline constexpr int64_t TRANSFER_LIFE_US = 24LL * 3600 * 1000000;
inline constexpr int TRANSFER_CODE_CHARS = 10;

// A new code as shown (with its dashes), or empty when the system's generator failed.
std::string new_transfer_code();
// The code as typed, in its one form (upper case, no dashes or spaces, O read as 0 and
// I and L as 1), or empty when it cannot be a code.
std::string normal_transfer_code(std::string_view typed);
// What the store keeps of a code: the SHA-256 of its normal form, in hex.
std::string transfer_code_hash(const std::string& normal);

// A POST /api/transfer body as a row to keep (code and expiry left to the caller), or
// empty with the reason.
std::optional<TransferRow> read_transfer(const std::string& body, std::string& error);

}  // namespace server
