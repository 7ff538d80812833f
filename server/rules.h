// What the score service accepts: the checks on a posted score and on posted
// feedback, and on the board and player of a board query. Pure functions of
// the request and the time, so they are the same wherever the service runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "replay/replay.h"
#include "server/store.h"

namespace server {

inline constexpr const char* GAME_ID = "quellmark";
// Room for a score post carrying the largest daily run record, in base64.
inline constexpr size_t BODY_MAX_BYTES = 16 * 1024 + (MAX_RECORD_BYTES + 2) / 3 * 4;
inline constexpr int BOARD_LIMIT_DEFAULT = 10;
inline constexpr int BOARD_LIMIT_MAX = 100;

// A score post as the game sends it, checked and cleaned, ready to keep.
struct ScorePost {
  ScoreRow row;
  // The daily run's record, when the post carries one; the service hands it
  // to the replay check, if one is installed.
  std::optional<std::string> replay;
};

// Reads a POST /api/scores body. now_us is the time of the post (microseconds
// since 1970, UTC). On a refusal returns nothing and sets error to the reason.
std::optional<ScorePost> read_score_post(std::string_view body, int64_t now_us, std::string& error);

// Reads a POST /feedback body.
std::optional<FeedbackRow> read_feedback(std::string_view body, int64_t now_us, std::string& error);

// The fastest globe the self-test bot clears, at any depth, is 111 s (globes
// of a thousand million, where everything is bought at once; deeper globes are
// faster, and the times level off there). A globe cannot be replayed, as a run
// spans saves, restarts and time offline, so its times are checked only
// against half of that.
inline constexpr int64_t GLOBE_FLOOR_TENTHS = 555;

// "globe", or "daily:" with a real calendar date.
bool board_name_ok(std::string_view board);
// A daily board takes posts while its date is a day somewhere on Earth: from
// its start at UTC+14 (10:00 UTC the day before) to its end at UTC-12 (12:00
// UTC the day after). The globe board always does.
bool board_open_for_posts(std::string_view board, int64_t now_us);
// Whether a daily board's date has ended everywhere on Earth, so that it
// takes no more posts (false for the globe and for names that are no board).
bool daily_board_over(std::string_view board, int64_t now_us);
// The date (YYYY-MM-DD) of a daily board; nothing for the globe or a name that
// is no board.
std::optional<std::string> daily_board_date(std::string_view board);
// The boards players can be busy on: "globe", and the days from a month ago
// to tomorrow.
bool board_is_recent(std::string_view board, int64_t now_us);

// A player id is 16 hexadecimal digits; the same id in capitals is the same
// player, so it is kept in lower case.
std::optional<std::string> player_id(std::string_view text);

// Text from a player through the game's own filter (control and direction
// characters and broken UTF-8 dropped), cut to max_chars code points.
std::string clean_text(std::string_view text, size_t max_chars);

// The date text (YYYY-MM-DD) of a time, on the UTC calendar.
std::string utc_date(int64_t now_us);

}  // namespace server
