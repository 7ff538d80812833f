// The checks on what players send: score posts, feedback and board queries.
#include "server/rules.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <span>

#include "platform/core/clean_text.h"
#include "platform/record/record.h"

namespace server {
namespace {

using nlohmann::json;

// A body is one object. A field the service reads may hold one level more (so
// that a wrong type gets its own reason), nothing deeper is walked; any other
// field is skipped unread, whatever it holds, so that what a newer game adds
// is taken by this service.
constexpr int BODY_MAX_DEPTH = 2;
constexpr std::string_view SCORE_FIELDS[] = {"game",  "board",   "player", "name",
                                             "score", "version", "meta",   "replay"};
constexpr std::string_view FEEDBACK_FIELDS[] = {"game", "text", "version", "info"};
constexpr size_t VERSION_CHARS = 32;
constexpr size_t META_CHARS = 32;
constexpr size_t INFO_CHARS = 200;
// A message is read by a person: this is pages of it. Longer ones are kept
// cut, so that what a player wrote still arrives.
constexpr size_t FEEDBACK_TEXT_CHARS = 4000;
constexpr const char* DEFAULT_NAME = "Some Kyle";

// Times a person can really take: a daily mountain is one job, and a whole
// globe is eight of them; beyond a day (a year) the game was left running.
constexpr double DAILY_MIN_S = 1.0, DAILY_MAX_S = 86400.0;
constexpr double GLOBE_MIN_S = 10.0, GLOBE_MAX_S = 365.0 * 86400.0;

std::optional<std::chrono::sys_days> daily_date(std::string_view board) {
  constexpr std::string_view prefix = "daily:";
  if (board.size() != prefix.size() + 10 || board.substr(0, prefix.size()) != prefix)
    return std::nullopt;
  const std::string_view d = board.substr(prefix.size());
  for (size_t i = 0; i < d.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? d[i] != '-' : (d[i] < '0' || d[i] > '9')) return std::nullopt;
  }
  const auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = at; i < at + n; ++i) v = v * 10 + (d[i] - '0');
    return v;
  };
  const std::chrono::year_month_day ymd{std::chrono::year(num(0, 4)),
                                        std::chrono::month(unsigned(num(5, 2))),
                                        std::chrono::day(unsigned(num(8, 2)))};
  if (!ymd.ok()) return std::nullopt;
  return std::chrono::sys_days(ymd);
}

std::chrono::sys_days day_of(int64_t now_us) {
  const std::chrono::sys_time<std::chrono::microseconds> t{std::chrono::microseconds(now_us)};
  return std::chrono::floor<std::chrono::days>(t);
}

// An optional string field: absent gives fallback; present, it must be a string.
bool string_field(const json& obj, const char* key, std::string& out, std::string& error) {
  const auto it = obj.find(key);
  if (it == obj.end()) return true;
  if (!it->is_string()) {
    error = std::string(key) + " must be a string";
    return false;
  }
  out = it->get<std::string>();
  return true;
}

bool required_string(const json& obj, const char* key, std::string& out, std::string& error) {
  if (!obj.contains(key)) {
    error = std::string(key) + " is missing";
    return false;
  }
  return string_field(obj, key, out, error);
}

// Parses a body into its fields the service reads (those in fields).
std::optional<json> body_object(std::string_view body, std::span<const std::string_view> fields,
                                std::string& error) {
  error = "body is not a JSON object";
  // The parser stops at a NUL byte as if the text ended there, which would
  // let junk after it through; JSON text never holds one.
  if (body.find('\0') != std::string_view::npos) return std::nullopt;
  std::string field;       // the top-level field being parsed
  bool read_field = true;  // whether it is one of fields (the body itself is)
  std::string too_deep;    // the field that nests too deeply, if one does
  const json::parser_callback_t keep = [&](int depth, json::parse_event_t event, json& parsed) {
    if (event == json::parse_event_t::key && depth == 1) {
      const auto* key = parsed.get_ptr<const std::string*>();
      field = key ? *key : std::string();
      read_field = std::find(fields.begin(), fields.end(), field) != fields.end();
      return read_field;  // any other field is dropped, however it is made
    }
    const bool opens =
        event == json::parse_event_t::object_start || event == json::parse_event_t::array_start;
    if (opens && read_field && depth >= BODY_MAX_DEPTH) {
      too_deep = field;
      return false;
    }
    return true;
  };
  json parsed = json::parse(body.begin(), body.end(), keep, /*allow_exceptions=*/false,
                            /*ignore_comments=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  if (!too_deep.empty()) {
    error = too_deep + " is nested too deeply";
    return std::nullopt;
  }
  error.clear();
  return parsed;
}

bool game_ok(const json& obj, std::string& error) {
  std::string game;
  if (!required_string(obj, "game", game, error)) return false;
  if (game != GAME_ID) {
    error = "unknown game";
    return false;
  }
  return true;
}

std::optional<int64_t> score_tenths(const json& obj, const std::string& board, std::string& error) {
  const auto it = obj.find("score");
  if (it == obj.end() || !it->is_number()) {
    error = "score must be a number";
    return std::nullopt;
  }
  const double s = it->get<double>();
  const bool globe = board == "globe";
  const double lo = globe ? GLOBE_MIN_S : DAILY_MIN_S;
  const double hi = globe ? GLOBE_MAX_S : DAILY_MAX_S;
  if (!std::isfinite(s) || s < lo || s > hi) {
    error = "score out of range";
    return std::nullopt;
  }
  return std::llround(s * 10.0);
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace

std::string clean_text(std::string_view text, size_t max_chars) {
  return platform::clean_text(text, {.max_chars = max_chars});
}

bool board_name_ok(std::string_view board) {
  return board == "globe" || daily_date(board).has_value();
}

namespace {

using Micros = std::chrono::sys_time<std::chrono::microseconds>;

// The span in which a date is a day somewhere on Earth.
struct DayOnEarth {
  Micros opens, closes;
};

DayOnEarth day_on_earth(std::chrono::sys_days date) {
  using std::chrono::hours;
  return {date - hours(14),        // midnight at UTC+14
          date + hours(24 + 12)};  // midnight at UTC-12, a day later
}

Micros time_of(int64_t now_us) {
  return Micros{std::chrono::microseconds(now_us)};
}

}  // namespace

bool board_open_for_posts(std::string_view board, int64_t now_us) {
  if (board == "globe") return true;
  const auto date = daily_date(board);
  if (!date) return false;
  const DayOnEarth day = day_on_earth(*date);
  return time_of(now_us) >= day.opens && time_of(now_us) < day.closes;
}

bool daily_board_over(std::string_view board, int64_t now_us) {
  const auto date = daily_date(board);
  return date && time_of(now_us) >= day_on_earth(*date).closes;
}

std::optional<std::string> daily_board_date(std::string_view board) {
  if (!daily_date(board)) return std::nullopt;
  return std::string(board.substr(board.size() - 10));
}

bool board_is_recent(std::string_view board, int64_t now_us) {
  if (board == "globe") return true;
  const auto date = daily_date(board);
  const auto today = day_of(now_us);
  return date && *date <= today + std::chrono::days(1) && *date >= today - std::chrono::days(31);
}

std::optional<std::string> player_id(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::string id;
  for (char c : text) {
    if (c >= 'A' && c <= 'F') c = char(c - 'A' + 'a');
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    id += c;
  }
  return id;
}

std::string utc_date(int64_t now_us) {
  const std::chrono::year_month_day ymd{day_of(now_us)};
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()),
                unsigned(ymd.day()));
  return out;
}

std::optional<ScorePost> read_score_post(std::string_view body, int64_t now_us,
                                         std::string& error) {
  const auto obj = body_object(body, SCORE_FIELDS, error);
  if (!obj || !game_ok(*obj, error)) return std::nullopt;
  ScorePost post;
  ScoreRow& row = post.row;
  row.game = GAME_ID;
  row.posted_us = now_us;
  if (!required_string(*obj, "board", row.board, error)) return std::nullopt;
  if (!board_name_ok(row.board)) {
    error = "unknown board";
    return std::nullopt;
  }
  std::string player;
  if (!required_string(*obj, "player", player, error)) return std::nullopt;
  const auto id = player_id(player);
  if (!id) {
    error = "player must be 16 hexadecimal digits";
    return std::nullopt;
  }
  row.player = *id;
  if (!required_string(*obj, "name", row.name, error)) return std::nullopt;
  // The game's own rule for a leaderboard name, so a name looks the same here
  // as on the device that chose it.
  row.name = platform::_clean_name(row.name);
  if (row.name.empty()) row.name = DEFAULT_NAME;
  const auto tenths = score_tenths(*obj, row.board, error);
  if (!tenths) return std::nullopt;
  row.tenths = *tenths;
  if (!string_field(*obj, "version", row.version, error) ||
      !string_field(*obj, "meta", row.meta, error))
    return std::nullopt;
  row.version = clean_text(row.version, VERSION_CHARS);
  row.meta = clean_text(row.meta, META_CHARS);
  if (obj->contains("replay")) {
    std::string replay;
    if (!string_field(*obj, "replay", replay, error)) return std::nullopt;
    post.replay = std::move(replay);
  }
  return post;
}

std::optional<FeedbackRow> read_feedback(std::string_view body, int64_t now_us,
                                         std::string& error) {
  const auto obj = body_object(body, FEEDBACK_FIELDS, error);
  if (!obj || !game_ok(*obj, error)) return std::nullopt;
  FeedbackRow row;
  row.game = GAME_ID;
  row.posted_us = now_us;
  std::string text;
  if (!required_string(*obj, "text", text, error) ||
      !string_field(*obj, "version", row.version, error) ||
      !string_field(*obj, "info", row.info, error))
    return std::nullopt;
  // Line breaks are the message's own; other control characters go.
  row.text = platform::clean_text(
      trimmed(text),
      {.max_chars = FEEDBACK_TEXT_CHARS, .controls_as_spaces = true, .keep_newlines = true});
  if (row.text.empty()) {
    error = "text is empty";
    return std::nullopt;
  }
  row.version = clean_text(row.version, VERSION_CHARS);
  row.info = clean_text(row.info, INFO_CHARS);
  return row;
}

}  // namespace server
