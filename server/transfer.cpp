// Moving a game between devices: codes, their one form and their hash, and the
// checks on what a game hands over.
#include "server/transfer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <nlohmann/json.hpp>

#include "platform/core/clean_text.h"
#include "platform/record/record.h"

namespace server {
namespace {

// Makes random codes, brings typed ones to a single form, hashes that form, and turns an uploaded
// JSON body into a checked row. A new code carries dashes, so it has to go through
// normal_transfer_code before transfer_code_hash, or its hash would differ from that of the same
// code typed in. Failure comes back as an empty string or an empty optional.
constexpr std::string_view ALPHABET = "0123456789ABCDEFGHJKMNPQRSTVWXYZ";

// Lower-case hex only: an id with an 'A' in it is refused.
bool is_player_id(const std::string& id) {
  if (id.size() != 16) return false;
  for (char c : id)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

std::string new_transfer_code() {
  unsigned char bytes[TRANSFER_CODE_CHARS];
  if (RAND_bytes(bytes, sizeof bytes) != 1) return "";
  std::string code;
  for (int i = 0; i < TRANSFER_CODE_CHARS; ++i) {
    if (i == 4 || i == 8) code += '-';
    code += ALPHABET[bytes[i] & 31];  // 256 is a multiple of 32: every letter as likely
  }
  return code;
}

std::string normal_transfer_code(std::string_view typed) {
  // Dashes and spaces count towards this limit, though they are dropped below.
  if (typed.size() > 64) return "";
  std::string out;
  for (char c : typed) {
    if (c == '-' || c == ' ') continue;
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    if (c == 'O') c = '0';
    if (c == 'I' || c == 'L') c = '1';
    if (ALPHABET.find(c) == std::string_view::npos) return "";
    out += c;
  }
  return out.size() == size_t(TRANSFER_CODE_CHARS) ? out : "";
}

std::string transfer_code_hash(const std::string& normal) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(normal.data(), normal.size(), digest, &len, EVP_sha256(), nullptr) != 1) return "";
  static constexpr char HEX[] = "0123456789abcdef";
  std::string out;
  for (unsigned int i = 0; i < len; ++i) {
    out += HEX[digest[i] >> 4];
    out += HEX[digest[i] & 15];
  }
  return out;
}

std::optional<TransferRow> read_transfer(const std::string& body, std::string& error) {
  const auto j = nlohmann::json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    error = "the body must be a JSON object";
    return std::nullopt;
  }
  // A missing key and a value that is not a string both come back empty.
  const auto text = [&](const char* key) -> std::optional<std::string> {
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // An empty optional never equals a filled one, so a missing game is refused here too.
  if (text("game") != std::optional<std::string>("quellmark")) {
    error = "unknown game";
    return std::nullopt;
  }
  const auto player = text("player");
  if (!player || !is_player_id(*player)) {
    error = "player must be 16 hexadecimal digits";
    return std::nullopt;
  }
  const auto name = text("name");
  if (!name) {
    error = "name must be text";
    return std::nullopt;
  }
  const auto save = text("save");
  if (!save || save->empty()) {
    error = "save must be the save file in base64";
    return std::nullopt;
  }
  // Decoded to check it, and kept as it came.
  if (save->size() > (TRANSFER_SAVE_MAX + 2) / 3 * 4) {
    error = "the save is larger than 64 KB";
    return std::nullopt;
  }
  // The text's length allows up to two bytes more than the most.
  const auto bytes = platform::base64_decode(*save, TRANSFER_SAVE_MAX + 2);
  if (!bytes || bytes->empty()) {
    error = "save must be the save file in base64";
    return std::nullopt;
  }
  // 65536 bytes need 21846 groups of four, 87384 characters, which can hold 65538 bytes; a save of
  // 65537 or 65538 passes the length test and is caught only here.
  if (bytes->size() > TRANSFER_SAVE_MAX) {
    error = "the save is larger than 64 KB";
    return std::nullopt;
  }
  TransferRow row;
  row.game = "quellmark";
  row.save = *save;
  row.player = *player;
  row.name = platform::_clean_name(*name);
  // On success error is left as the caller passed it.
  return row;
}

}  // namespace server
