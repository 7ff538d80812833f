// The daily mountain: the run of the day that every player shares (its setup
// and mountain follow from the date alone), the clock and the personal bests,
// borrowing the game state for the run and giving it back from the save, and
// the daily file with the player's anonymous id, leaderboard name, bests and
// the daily times still to be sent to the board.
#include "sim/daily.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "game/days.h"
#include "game/game.h"
#include "game/replay.h"
#include "platform/core/clean_text.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"
#include "sim/format.h"

using nlohmann::json;
using platform::strfmt;

namespace {

// The file is small: a larger one has grown with keys of someone else's, and
// is read for its id, name and bests (up to a far larger bound) and written
// back pruned. Older builds refuse a file over this size, so the game keeps
// what it writes well under it.
constexpr size_t DAILY_MAX_BYTES = 256 * 1024;
constexpr size_t DAILY_READ_MOST = 8 * 1024 * 1024;
// The records of the posts kept for later, together, as base64 in the file.
constexpr size_t KEPT_RECORDS_MOST = 160 * 1024;
constexpr size_t KEPT_TEXT_CHARS = 64;  // a kept post's meta and version
// "best" is the deepest part the game writes; some room for keys of later builds.
constexpr int DAILY_MAX_DEPTH = 16;

bool is_hex_id(const std::string& s) {
  if (s.size() != 16) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
}

double round_tenth(double t) {
  return std::round(t * 10.0) / 10.0;
}

// When a date's board stops taking posts: once the date is over everywhere on
// Earth, at 12:00 UTC the day after. Nothing for text that is not a date.
std::optional<int64_t> board_closes(const std::string& board) {
  if (board.size() != 16 || board.rfind("daily:", 0) != 0) return std::nullopt;
  const std::string d = board.substr(6);
  for (size_t i = 0; i < d.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? d[i] != '-' : (d[i] < '0' || d[i] > '9')) return std::nullopt;
  }
  const std::chrono::year_month_day ymd{std::chrono::year(std::stoi(d.substr(0, 4))),
                                        std::chrono::month(unsigned(std::stoi(d.substr(5, 2)))),
                                        std::chrono::day(unsigned(std::stoi(d.substr(8, 2))))};
  if (!ymd.ok()) return std::nullopt;
  const int64_t start = std::chrono::sys_days(ymd).time_since_epoch().count() * int64_t(86400);
  return start + 36 * 3600;
}

uint64_t fresh_seed(Game& g) {
  const auto bytes = g.plat.device.secure_random(8);
  uint64_t s = uint64_t(g.plat.clock.unix_time());
  for (uint8_t b : bytes) s = (s << 8 | s >> 56) ^ b;
  return s;
}

}  // namespace

std::string Game::_run_file(const std::string& date) {
  return "run-" + date + ".qmr";
}

void Game::_keep_own_run(const std::string& date, double time, const std::string& record) {
  if (!_writes_files() || daily_held || !game::day_number(date)) return;
  if (!plat.files.write_atomic(_run_file(date), record)) return;
  daily_info_runs[date] = time;
  // Oldest first: the map is in date order.
  while (daily_info_runs.size() > KEPT_RUN_DATES) {
    plat.files.remove(_run_file(daily_info_runs.begin()->first));
    daily_info_runs.erase(daily_info_runs.begin());
  }
  // Written with the bests by the caller.
}

bool Game::_watch_own_run(const std::string& date) {
  const auto kept = daily_info_runs.find(date);
  std::optional<std::string> raw;
  if (kept != daily_info_runs.end()) {
    if (const auto record = plat.files.read(_run_file(date), MAX_RECORD_BYTES))
      raw = unpack_record(*record);
  }
  if (!raw) {
    _watch_tell("That run of yours isn't kept here.");
    _watch_failed("no kept run of " + date);
    return false;
  }
  return _start_watch(std::move(*raw), "daily:" + date, 0, daily_info_name, kept->second);
}

std::string Game::_today() {
  return daily_force_date.empty() ? plat.clock.today_local() : daily_force_date;
}

void Game::_load_daily_info() {
  bool read = false;
  bool pruned = false;
  if (plat.files.exists(DAILY_PATH)) {
    const auto text = plat.files.read(DAILY_PATH, DAILY_READ_MOST);
    const std::string why = text ? std::string() : plat.files.why_unreadable(DAILY_PATH);
    if (!why.empty()) {
      // Left where it is and never written over: its id and bests are the
      // player's, and no post goes out under another id meanwhile.
      daily_held = true;
      _apply_daily_text("{}");
      plat.console.print_error("quellmark: can't read " + DAILY_PATH + " in " +
                               plat.files.data_dir() + ": " + why);
      _toast(strfmt("Can't read your daily file: %s. Times aren't posted until it can be read.",
                    why.c_str()));
      return;
    }
    if (text) {
      read = _apply_daily_text(*text);
      pruned = read && text->size() > DAILY_MAX_BYTES;
    }
    // A file there that does not read holds an id, a name and bests that a
    // fresh file must not replace: it is kept under another name.
    if (!read && _writes_files()) {
      const std::string kept = _keep_damaged(DAILY_PATH);
      daily_held = kept.empty();
      _toast(kept.empty() ? std::string("Your daily file is damaged; it is left as it is.")
                          : strfmt("Your daily file was damaged. It is kept as %s.", kept.c_str()));
    }
  }
  if (!read) _apply_daily_text("{}");
  if (!is_hex_id(daily_info_player)) {
    daily_info_player.clear();
    const auto bytes = plat.device.secure_random(8);
    // Without 8 secure bytes there is no id: scores are then not posted at all.
    if (bytes.size() == 8) {
      static const char* const HEX = "0123456789abcdef";
      for (uint8_t b : bytes) {
        daily_info_player += HEX[b >> 4];
        daily_info_player += HEX[b & 15];
      }
      _save_daily_info();
      pruned = false;
    }
  }
  if (pruned) _save_daily_info();
}

bool Game::_apply_daily_text(const std::string& text) {
  daily_info_player.clear();
  daily_info_name.clear();
  daily_info_best.clear();
  daily_info_runs.clear();
  daily_info_longest = 0;
  daily_info_extra = "{}";
  std::erase_if(lb_queue, [](const ScorePost& p) { return p.kept; });
  if (text.size() > DAILY_READ_MOST) return false;
  const bool oversized = text.size() > DAILY_MAX_BYTES;
  const std::optional<json> doc = platform::parse_json_bounded(text, DAILY_MAX_DEPTH);
  if (!doc || !doc->is_object()) return false;
  json extra = json::object();
  for (auto it = doc->begin(); it != doc->end(); ++it) {
    const std::string& key = it.key();
    const json& v = it.value();
    if (key == "player") {
      if (v.is_string()) daily_info_player = v.get<std::string>();
    } else if (key == "name") {
      if (v.is_string()) daily_info_name = platform::_clean_name(v.get<std::string>());
    } else if (key == "best") {
      // A damaged "best" starts empty; stray entries in a good one are dropped.
      if (!v.is_object()) continue;
      for (auto b = v.begin(); b != v.end(); ++b) {
        if (!b.value().is_number()) continue;
        const double t = b.value().get<double>();
        if (std::isfinite(t) && t >= 0.0) daily_info_best[b.key()] = t;
      }
    } else if (key == "pending") {
      _read_kept_posts(v);
    } else if (key == "longest_streak") {
      if (v.is_number_unsigned())
        daily_info_longest = int(std::min<uint64_t>(v.get<uint64_t>(), 100000));
    } else if (key == "runs") {
      // The kept records' dates; a stray entry is dropped, and so are dates past the bound.
      if (!v.is_object()) continue;
      for (auto b = v.begin(); b != v.end(); ++b) {
        if (!b.value().is_number() || !game::day_number(b.key())) continue;
        const double t = b.value().get<double>();
        if (std::isfinite(t) && t > 0.0) daily_info_runs[b.key()] = t;
      }
      while (daily_info_runs.size() > KEPT_RUN_DATES)
        daily_info_runs.erase(daily_info_runs.begin());
    } else if (!oversized) {
      extra[key] = v;
    }
  }
  if (oversized) {
    // Only a file whose id reads is worth its bests; the rest is what made it grow.
    if (!is_hex_id(daily_info_player)) {
      daily_info_player.clear();
      daily_info_name.clear();
      daily_info_best.clear();
      std::erase_if(lb_queue, [](const ScorePost& p) { return p.kept; });
      return false;
    }
    const std::string cutoff = plat.clock.utc_date(plat.clock.unix_time() - 31 * 86400);
    daily_info_best.erase(daily_info_best.begin(), daily_info_best.lower_bound(cutoff));
  }
  daily_info_extra = extra.dump(-1, ' ', false, json::error_handler_t::replace);
  return true;
}

void Game::_drop_closed_posts() {
  const int64_t now = plat.clock.unix_time();
  std::erase_if(lb_queue, [now](const ScorePost& p) {
    if (p.board.rfind("daily:", 0) != 0) return false;
    const auto closes = board_closes(p.board);
    return !closes || now >= *closes;
  });
}

void Game::_trim_kept_posts() {
  size_t count = 0;
  size_t record_bytes = 0;
  for (ScorePost& p : lb_queue) {
    if (!p.kept) continue;
    const size_t bytes = (p.replay.size() + 2) / 3 * 4;  // as base64
    if (count < MAX_KEPT_POSTS && record_bytes + bytes <= KEPT_RECORDS_MOST) {
      ++count;
      record_bytes += bytes;
    } else {
      p.kept = false;  // no room in the file: sent while the game runs
    }
  }
}

json Game::_kept_posts_json() const {
  json list = json::array();
  for (const ScorePost& p : lb_queue) {
    if (!p.kept) continue;
    const std::string record = platform::base64_encode(p.replay);
    list.push_back({{"board", p.board},
                    {"score", p.score},
                    {"meta", p.meta},
                    {"version", p.version},
                    {"replay", record}});
  }
  return list;
}

void Game::_read_kept_posts(const json& list) {
  if (!list.is_array()) return;
  const auto text_of = [](const json& obj, const char* key) -> std::optional<std::string> {
    auto it = obj.find(key);
    if (it == obj.end() || !it->is_string()) return std::nullopt;
    return platform::clean_text(it->get<std::string>(), {.max_chars = KEPT_TEXT_CHARS});
  };
  // A post the file holds in any other shape is dropped; the rest of the file stands.
  const int64_t now = plat.clock.unix_time();
  for (const json& e : list) {
    if (!e.is_object()) continue;
    const auto board = text_of(e, "board");
    const auto meta = text_of(e, "meta");
    const auto version = text_of(e, "version");
    const auto record = e.find("replay");
    const auto score = e.find("score");
    if (!board || !meta || !version || version->empty()) continue;
    // A board that has closed takes no more posts.
    if (const auto closes = board_closes(*board); !closes || now >= *closes) continue;
    if (score == e.end() || !score->is_number()) continue;
    const double t = score->get<double>();
    if (!std::isfinite(t) || t <= 0.0 || t > 86400.0) continue;
    std::string replay;
    if (record != e.end()) {
      if (!record->is_string()) continue;
      auto bytes = platform::base64_decode(record->get<std::string>(), MAX_RECORD_BYTES);
      if (!bytes) continue;
      replay = std::move(*bytes);
    }
    const auto kept =
        std::count_if(lb_queue.begin(), lb_queue.end(), [](const ScorePost& p) { return p.kept; });
    if (size_t(kept) >= MAX_KEPT_POSTS) break;
    ScorePost post;
    post.board = *board;
    post.score = std::round(t * 10.0) / 10.0;
    post.meta = *meta;
    post.version = *version;
    post.replay = std::move(replay);
    post.kept = true;
    post.told = true;  // the player heard of it when it was first kept
    _queue_post(std::move(post));
  }
  _trim_kept_posts();
}

void Game::_save_daily_info() {
  // A self-test writes it only when it may write its files (--selftest-save).
  if (!_writes_files() || daily_held) return;
  json out = json::object();
  if (auto extra = platform::parse_json_bounded(daily_info_extra, DAILY_MAX_DEPTH);
      extra && extra->is_object()) {
    out = std::move(*extra);
  }
  json best = json::object();
  for (const auto& [date, t] : daily_info_best) best[date] = t;
  out["player"] = daily_info_player;
  out["name"] = daily_info_name;
  out["best"] = std::move(best);
  daily_info_longest =
      std::max(daily_info_longest, game::streaks_of(daily_info_best, _today()).longest);
  if (daily_info_longest > 0) out["longest_streak"] = daily_info_longest;
  if (!daily_info_runs.empty()) {
    json runs = json::object();
    for (const auto& [date, t] : daily_info_runs) runs[date] = t;
    out["runs"] = std::move(runs);
  }
  _trim_kept_posts();
  json kept = _kept_posts_json();
  if (!kept.empty()) out["pending"] = std::move(kept);
  // A failed write is silent; memory keeps everything for the next change.
  plat.files.write_atomic(DAILY_PATH, out.dump(-1, ' ', false, json::error_handler_t::replace));
}

void Game::_start_daily() {
  // A retry saves nothing: the state in memory is the daily run's own.
  if (run.day.daily.empty()) _save_game();
  const std::string date = _today();
  // A find already made is not announced as new during the run.
  std::map<std::string, bool> finds = std::move(run.career.collection);
  run = game::Run::for_daily(date);
  run.career.collection = std::move(finds);
  _reset_shell();
  _set_ending_visible(false);
  _hide_done_panel();
  if (board_ui.lb_layer) board_ui.lb_layer->hide();
  if (board_ui.lb_name) board_ui.lb_name->release_focus();
  _start_job(false);
  _set_tool_fx();
  _toast(strfmt(content::DAILY_START_FMT, std::string(run.day.daily_setup->name).c_str()));
  _sfx("found");
  _rec_start();
}

void Game::_finish_daily() {
  // The self-test bot plays on after its clear until the post's reply ends the program; a
  // job it clears meanwhile is not the run, and must neither replace the post nor be
  // checked against the run's record.
  const bool played_on = selftest && daily_clear_time >= 0.0;
  if (!played_on) daily_clear_time = run.job.job_time;
  if (recording) _rec_stop(true);
  game::_finish_daily(run);
  _hide_call_panel();
  if (played_on) return;

  const double t = run.job.job_time;
  const auto stored = daily_info_best.find(run.day.daily);
  const double prev =
      stored == daily_info_best.end() ? std::numeric_limits<double>::infinity() : stored->second;
  const bool new_best = t < prev;
  if (new_best) {
    daily_info_best[run.day.daily] = round_tenth(t);
    if (!daily_record.empty()) _keep_own_run(run.day.daily, round_tenth(t), daily_record);
    const std::string cutoff = plat.clock.utc_date(plat.clock.unix_time() - 31 * 86400);
    daily_info_best.erase(daily_info_best.begin(), daily_info_best.lower_bound(cutoff));
    _save_daily_info();
  }
  _sfx("cash");
  _buzz(150);

  const std::string name =
      run.day.daily_setup ? std::string(run.day.daily_setup->name) : std::string();
  if (selftest) {
    plat.console.print_line(strfmt(
        "DAILY %s '%s' done in %.1fs | tool=%s kyles=%d rank=%d avalanches=%d",
        run.day.daily.c_str(), name.c_str(), t,
        std::string(content::TOOLS[size_t(std::clamp(run.progress.tool_idx, 0, 8))].name).c_str(),
        run.progress.kyles, run.progress.kyle_rank, run.carry.avalanches));
    if (!_replay_check(t)) return;
    // Without a service to post to the run is over; with one, its reply ends it.
    if (!_net_ok()) {
      plat.console.request_exit(0);
      return;
    }
    _post_score("daily:" + run.day.daily, t, name, daily_record);
    return;
  }

  _post_score("daily:" + run.day.daily, t, name, daily_record);
  _open_leaderboard(Board::Daily);
  const std::string verdict = new_best ? std::string("NEW BEST!")
                                       : strfmt("(your best: %s)", game::_fmt_clock(prev).c_str());
  const std::string line(
      content::DAILY_DONE[world.fx_rand.below(uint32_t(content::DAILY_DONE.size()))]);
  if (board_ui.lb_msg)
    board_ui.lb_msg->set_text(
        strfmt("%s  %s\n%s", game::_fmt_clock(t).c_str(), verdict.c_str(), line.c_str()));
  if (board_ui.lb_play) board_ui.lb_play->set_text("TRY AGAIN");
  if (board_ui.lb_close) board_ui.lb_close->set_text("BACK TO MY MOUNTAIN");
}

void Game::_end_daily() {
  _rec_stop(false);
  if (board_ui.lb_layer) board_ui.lb_layer->hide();
  if (board_ui.lb_name) board_ui.lb_name->release_focus();
  // Loading adds the save's finds to those in memory; the run's own finds must not stay.
  std::map<std::string, bool> finds = std::move(run.career.collection);
  run = game::Run{};
  run.rand.seed(fresh_seed(*this));
  _reset_shell();
  if (!_load_game(true)) {
    // With no save to go back to, the Lost & Found in memory is the best there is.
    run.career.collection = std::move(finds);
    _reset_run();
  }
  _set_tool_fx();
  _apply_settings();
}
