// The leaderboard client: posting a finished time to the score service (and
// sending it again, after the wait a busy service asks for or a growing
// back-off, until the service takes it or refuses it for good), fetching a
// board and reading its reply (which may come from anywhere, so every field is
// checked before it is shown), and the leaderboard panel with its tabs, rows,
// name field and the buttons that start or leave the daily run.
#include <algorithm>
#include <cmath>
#include <limits>

#include "drawing/crude.h"
#include "game/days.h"
#include "game/game.h"
#include "platform/core/clean_text.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"
#include "sim/format.h"

using nlohmann::json;
using platform::strfmt;

namespace {

constexpr const char* GAME_ID = "quellmark";
constexpr int BOARD_LIMIT = 10;                // rows asked for, and the most ever shown
constexpr size_t REPLY_MAX_BYTES = 64 * 1024;  // a board of ten rows is far smaller
constexpr int REPLY_MAX_DEPTH = 4;             // object > "top" array > entry > one spare level
constexpr size_t SHOWN_TEXT_CHARS = 24;        // names and metas from the service, cut
constexpr size_t POSTED_BODY_CHARS = 200;      // a post's reply on the self-test's console
constexpr double MAX_SCORE = 1e8;              // seconds; beyond it a score is nonsense
constexpr size_t MAX_BARS = 24;                // the service sends 12
constexpr const char* FAILED_ROW = "Couldn't reach the leaderboard (no internet?).";

// Text for one row: control characters dropped, cut to a few characters.
std::string shown_text(const std::string& s, size_t chars) {
  return platform::clean_text(s, {.max_chars = chars});
}

bool is_int(const json& j) {
  return j.is_number_integer() || j.is_number_unsigned();
}

// A place on the board, 1 to a billion; anything else is not a place.
std::optional<int> rank_of(const json& obj) {
  auto it = obj.find("rank");
  if (it == obj.end() || !is_int(*it)) return std::nullopt;
  if (it->is_number_unsigned()) {
    const uint64_t r = it->get<uint64_t>();
    if (r < 1 || r > 1000000000ULL) return std::nullopt;
    return int(r);
  }
  const int64_t r = it->get<int64_t>();
  if (r < 1 || r > 1000000000LL) return std::nullopt;
  return int(r);
}

std::optional<double> score_of(const json& obj) {
  auto it = obj.find("score");
  if (it == obj.end() || !it->is_number()) return std::nullopt;
  const double s = it->get<double>();
  if (!std::isfinite(s) || s < 0.0 || s > MAX_SCORE) return std::nullopt;
  return s;
}

std::optional<std::string> string_of(const json& obj, const char* key) {
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Board and player go into the query as they are; a character that could
// break the address (only a hand-typed date could hold one) is escaped.
std::string query_value(const std::string& s) {
  static const char* const HEX = "0123456789ABCDEF";
  std::string out;
  for (char ch : s) {
    const auto c = uint8_t(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~' || c == ':') {
      out += ch;
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

bool is_hex_id(const std::string& s) {
  return s.size() == 16 && std::all_of(s.begin(), s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

platform::HttpResponse refused() {
  platform::HttpResponse r;
  r.status = 0;
  r.error = "refused";
  return r;
}

}  // namespace

bool Game::_net_ok() const {
  return (!selftest && shot_path.empty()) || api_override;
}

void Game::_build_leaderboard() {
  if (!hud) return;
  board_ui.lb_layer = hud->add<ui::Overlay>(Color{0.0, 0.0, 0.0, 0.5});
  board_ui.lb_layer->hide();
  // The column keeps the panel 30 px from the sides and 70 px from the top on any
  // screen; the panel is as high as what it holds.
  auto* column = board_ui.lb_layer->add<ui::VBox>(0.0);
  column->set_fill_parent(true, {30.0, 70.0, 30.0, 0.0});
  auto* panel = column->add<ui::Panel>(_sticker(crude::rgb_hex(0xfffbe6), 22.0));
  auto* stack = panel->add<ui::VBox>(12.0);

  auto* tabs = stack->add<ui::HBox>(10.0);
  board_ui.lb_today_btn = _button(
      tabs, [this] { _open_leaderboard(Board::Daily); }, crude::rgb_hex(0xffb347), 22);
  board_ui.lb_today_btn->set_text("TODAY'S MOUNTAIN");
  // No control of the run's: made here, it names no number in a record.
  board_ui.lb_yesterday_btn = _free_button(
      tabs, [this] { _open_leaderboard(Board::Yesterday); }, crude::rgb_hex(0xc9a7ff), 22);
  board_ui.lb_yesterday_btn->set_text("YESTERDAY");
  board_ui.lb_yesterday_btn->set_wrap(true);
  board_ui.lb_globe_btn = _button(
      tabs, [this] { _open_leaderboard(Board::Globe); }, crude::SKY, 22);
  board_ui.lb_globe_btn->set_text("FASTEST GLOBE");

  board_ui.lb_title = _label(stack, 32, crude::INK, 0);
  board_ui.lb_title->set_text_align(ui::Align::Center);
  board_ui.lb_msg = _label(stack, 23, crude::rgb_hex(0x444444), 0);
  board_ui.lb_msg->set_wrap(true);
  board_ui.lb_msg->set_text_align(ui::Align::Center);
  board_ui.lb_msg->set_min_size({600.0, 0.0});
  board_ui.lb_days = stack->add<ui::VBox>(4.0);
  board_ui.lb_rows = stack->add<ui::VBox>(2.0);
  board_ui.lb_rows->set_min_size({0.0, 330.0});
  board_ui.lb_stand = stack->add<ui::VBox>(4.0);

  auto* name_row = stack->add<ui::HBox>(10.0);
  ui::Label* name_lbl = _label(name_row, 22, crude::INK, 0);
  name_lbl->set_text("Your name:");
  name_lbl->set_align_v(ui::Align::Center);
  board_ui.lb_name = name_row->add<ui::TextField>(24);
  board_ui.lb_name->set_expand_h(true);
  board_ui.lb_name->set_max_length(16);
  board_ui.lb_name->set_placeholder("Some Kyle");
  ui::StyleBox field = _sticker(crude::WHITE, 10.0);
  field.margin = ui::Margins::all(8.0);
  ui::StyleBox focused = field;
  focused.fill = crude::rgb_hex(0xfff6c2);
  board_ui.lb_name->set_styles(field, focused);
  board_ui.lb_name->set_on_submit([this](const std::string& text) { _lb_save_name(text); });

  auto* buttons = stack->add<ui::HBox>(12.0);
  board_ui.lb_play = _button(
      buttons, [this] { _lb_play_pressed(); }, crude::rgb_hex(0x7ee081), 22,
      game::Command::PlayDaily);
  board_ui.lb_play->set_min_size({0.0, 80.0});
  // No control of the run's: the run is over when it shows.
  board_ui.lb_share = _free_button(
      buttons, [this] { _lb_share_pressed(); }, crude::PINK, 22);
  board_ui.lb_share->set_text("SHARE");
  board_ui.lb_share->set_expand_h(false);
  board_ui.lb_share->set_min_size({130.0, 80.0});
  board_ui.lb_share->hide();
  board_ui.lb_close = _button(
      buttons, [this] { _lb_close_pressed(); }, crude::YELLOW, 22);
  board_ui.lb_close->set_min_size({0.0, 80.0});
}

void Game::_post_score(const std::string& board, double secs, const std::string& meta,
                       const std::string& replay) {
  if (!_net_ok()) return;
  // Without an id, or with no time worth the name, nothing is sent: the post has failed.
  if (!is_hex_id(daily_info_player) || !std::isfinite(secs) || secs < 0.0) {
    _on_score_posted(refused());
    return;
  }
  ScorePost post;
  post.board = board;
  post.score = std::round(secs * 10.0) / 10.0;
  post.meta = meta;
  post.version = VERSION;
  post.replay = replay;
  // A fresh post goes at once, even during a wait: a post it replaces in
  // flight stays in the queue and follows it.
  const ScorePost& queued = _queue_post(std::move(post));
  _send_post(queued);
}

Game::ScorePost& Game::_queue_post(ScorePost post) {
  for (auto it = lb_queue.begin(); it != lb_queue.end(); ++it) {
    if (it->board != post.board) continue;
    // One time per board waits: the better one, which is all a board keeps.
    if (it->score <= post.score) {
      post = *it;
    } else {
      post.kept = it->kept;
    }
    lb_queue.erase(it);
    break;
  }
  post.ticket = ++lb_last_ticket;
  lb_queue.insert(lb_queue.begin(), std::move(post));
  return lb_queue.front();
}

void Game::_send_post(const ScorePost& post) {
  if (lb_post) plat.http.cancel(lb_post);
  lb_post = 0;
  lb_post_ticket = 0;
  lb_retry_t = -1.0;
  json body = json::object();
  body["game"] = GAME_ID;
  body["board"] = post.board;
  body["player"] = daily_info_player;
  body["name"] = daily_info_name.empty() ? std::string("Some Kyle") : daily_info_name;
  body["score"] = post.score;
  body["version"] = post.version;
  body["meta"] = post.meta;
  if (!post.replay.empty()) body["replay"] = platform::base64_encode(post.replay);
  platform::HttpRequest req;
  req.method = "POST";
  req.url = api_base + "/api/scores";
  req.headers = {"Content-Type: application/json"};
  req.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  req.timeout_s = POST_TIMEOUT;
  req.max_body = REPLY_MAX_BYTES;
  auto mine = std::make_shared<int>(0);
  std::weak_ptr<bool> alive = lb_alive;
  const uint64_t ticket = post.ticket;
  const int id = plat.http.send(req, [this, alive, mine, ticket](const platform::HttpResponse& r) {
    if (alive.expired() || *mine != lb_post) return;
    lb_post = 0;
    lb_post_ticket = 0;
    _on_score_posted(r, ticket);
  });
  if (id == 0) {
    _on_score_posted(refused(), ticket);
    return;
  }
  *mine = id;
  lb_post = id;
  lb_post_ticket = ticket;
  lb_post_age = 0.0;
}

void Game::_keep_unsent_posts() {
  bool more = false;
  for (ScorePost& p : lb_queue) {
    if (p.kept || p.board.rfind("daily:", 0) != 0) continue;
    p.kept = true;
    more = true;
  }
  if (more) _save_daily_info();
}

void Game::_send_next_post() {
  if (lb_post || lb_queue.empty() || !_net_ok()) return;
  _drop_closed_posts();
  if (!lb_queue.empty() && is_hex_id(daily_info_player)) _send_post(lb_queue.front());
}

void Game::network_back() {
  if (lb_post) return;  // already trying
  lb_retry_t = -1.0;
  _send_next_post();
}

bool Game::awaits_score_post() const {
  return lb_post != 0 || lb_retry_t >= 0.0 || transfer_http != 0;
}

void Game::_update_posts(double delta) {
  if (lb_post) {
    // Headless frames outrun the wall clock many times over: there the post
    // waits as long in the game's time as it would in a window.
    lb_post_age += delta;
    if (!frames_shown && lb_post_age >= POST_TIMEOUT) {
      plat.http.cancel(lb_post);
      lb_post = 0;
      const uint64_t ticket = lb_post_ticket;
      lb_post_ticket = 0;
      platform::HttpResponse none;
      none.error = strfmt("no reply in %.0f s", POST_TIMEOUT);
      _on_score_posted(none, ticket);
    }
    return;
  }
  if (lb_retry_t < 0.0) return;
  lb_retry_t -= delta;
  if (lb_retry_t <= 0.0) {
    lb_retry_t = -1.0;
    _send_next_post();
  }
}

double Game::_retry_wait(const platform::HttpResponse& reply) {
  lb_backoff = lb_backoff <= 0.0 ? RETRY_FIRST : std::min(2.0 * lb_backoff, RETRY_LONGEST);
  double asked = 0.0;
  // Whole seconds, as the service sends them; a date or anything else is not followed.
  if (const std::string* v = reply.header("Retry-After")) {
    const std::string t = platform::clean_text(*v, {.max_chars = 16});
    if (!t.empty() && t.size() <= 6 && t.find_first_not_of("0123456789") == std::string::npos)
      asked = double(std::stol(t));
  }
  return std::max(lb_backoff, std::min(asked, RETRY_AFTER_MOST));
}

namespace {

// How a post ended: taken, refused for good, or to be sent again later.
enum class PostEnd { Taken, Refused, Later };

PostEnd post_end(int status) {
  if (status == 200) return PostEnd::Taken;
  // A busy service (429) asks for a later try; every other client error is the
  // service's last word. No reply, or a server's or a proxy's trouble: later.
  if (status >= 400 && status < 500 && status != 429) return PostEnd::Refused;
  return PostEnd::Later;
}

// The service's reason for a refusal, as the player reads it.
std::string refusal_reason(const platform::HttpResponse& reply) {
  std::string why =
      shown_text(platform::json_text(platform::parse_json_bounded(reply.body, 2), "error"), 120);
  while (!why.empty() && why.back() == ' ') why.pop_back();
  if (why.empty()) why = strfmt("error %d", reply.status);
  const char last = why.back();
  if (last != '.' && last != '!' && last != '?') why += '.';
  return why;
}

}  // namespace

void Game::_on_score_posted(const platform::HttpResponse& reply, uint64_t ticket) {
  const PostEnd end = post_end(reply.status);
  auto it = std::find_if(lb_queue.begin(), lb_queue.end(), [ticket](const ScorePost& p) {
    return ticket != 0 && p.ticket == ticket;
  });
  const bool queued = it != lb_queue.end();
  const bool daily_post = queued ? it->board.rfind("daily:", 0) == 0 : !run.day.daily.empty();
  bool told = false;
  double wait = -1.0;
  if (end == PostEnd::Later && queued) {
    wait = _retry_wait(reply);
    lb_retry_t = wait;
    told = it->told;
    if (!(board_ui.lb_layer && board_ui.lb_layer->visible())) it->told = true;
    // A daily time that did not get through is kept for the next start.
    if (daily_post && !it->kept) {
      it->kept = true;
      _save_daily_info();
    }
  } else if (queued) {
    const bool was_kept = it->kept;
    lb_queue.erase(it);
    lb_backoff = 0.0;
    if (was_kept) _save_daily_info();
  }

  if (selftest) {
    // The body comes from whatever answered: shown cleaned and cut.
    const std::string shown = platform::clean_text(reply.body, {.max_chars = POSTED_BODY_CHARS});
    if (end == PostEnd::Later && reply.status != 0 && queued) {
      plat.console.print_line(strfmt("RETRY %d in %.0fs %s", reply.status, wait, shown.c_str()));
      return;
    }
    if (reply.status == 0) {
      const std::string why = "no reply (" + reply.error + ")";
      plat.console.print_line("POSTED 0 " +
                              platform::clean_text(why, {.max_chars = POSTED_BODY_CHARS}));
    } else {
      plat.console.print_line(strfmt("POSTED %d %s", reply.status, shown.c_str()));
    }
    plat.console.request_exit(reply.status == 200 ? 0 : 1);
    return;
  }

  // An answer for good means the service is there: whatever else waits goes next.
  if (end != PostEnd::Later) _send_next_post();
  const bool panel = board_ui.lb_layer && board_ui.lb_layer->visible();
  if (panel) _fetch_board();
  if (!daily_post) return;  // a globe post that failed is silent
  if (end == PostEnd::Refused) {
    // Said even over the panel: this time will never reach the board.
    _toast("The leaderboard didn't take your time: " + refusal_reason(reply));
  } else if (end == PostEnd::Later && !panel && !told) {
    _toast(queued ? "Couldn't send your time to the leaderboard yet. It's kept, and goes up as "
                    "soon as the leaderboard answers."
                  : "Couldn't send your time to the leaderboard. It's still your personal best.");
  }
}

std::string Game::_board_date() {
  if (lb_board == Board::Yesterday) return game::shifted_date(_today(), -1);
  return run.day.daily.empty() ? _today() : run.day.daily;
}

std::string Game::_board_name() {
  if (lb_board == Board::Globe) return "globe";
  return "daily:" + _board_date();
}

void Game::_fetch_board() {
  if (lb_get) plat.http.cancel(lb_get);
  lb_get = 0;
  lb_you_rank.reset();
  lb_you_score.reset();
  lb_total = 0;
  if (board_ui.lb_rows) board_ui.lb_rows->clear_children();
  if (board_ui.lb_stand) board_ui.lb_stand->clear_children();
  if (!_net_ok()) return;
  _board_row("Loading...", false);
  platform::HttpRequest req;
  req.method = "GET";
  req.url = api_base + strfmt("/api/scores?game=%s&board=%s&player=%s&limit=%d", GAME_ID,
                              query_value(_board_name()).c_str(),
                              query_value(daily_info_player).c_str(), BOARD_LIMIT);
  req.timeout_s = 10.0;
  req.max_body = REPLY_MAX_BYTES;
  auto mine = std::make_shared<int>(0);
  std::weak_ptr<bool> alive = lb_alive;
  const int id = plat.http.send(req, [this, alive, mine](const platform::HttpResponse& r) {
    if (alive.expired() || *mine != lb_get) return;
    lb_get = 0;
    _on_board(r);
  });
  if (id == 0) {
    _on_board(refused());
    return;
  }
  *mine = id;
  lb_get = id;
}

void Game::_on_board(const platform::HttpResponse& reply) {
  if (board_ui.lb_rows) board_ui.lb_rows->clear_children();
  if (board_ui.lb_stand) board_ui.lb_stand->clear_children();
  const bool daily_board = lb_board != Board::Globe;
  // Yesterday's board is final, and its runs are shown.
  const bool watchable = lb_board == Board::Yesterday;
  const auto fmt = [daily_board](double s) {
    return daily_board ? game::_fmt_clock(s) : game::_fmt_secs(s);
  };

  std::optional<json> doc;
  if (reply.status == 200 && reply.body.size() <= REPLY_MAX_BYTES)
    doc = platform::parse_json_bounded(reply.body, REPLY_MAX_DEPTH);
  // The whole reply must have the shape the board is drawn from, or none of it is shown.
  const json* top = nullptr;
  const json* you = nullptr;
  int64_t total = -1;
  if (doc && doc->is_object()) {
    auto t = doc->find("top");
    if (t != doc->end() && t->is_array()) top = &*t;
    auto y = doc->find("you");
    if (y != doc->end() && (y->is_null() || y->is_object())) you = &*y;
    auto n = doc->find("total");
    if (n != doc->end() && n->is_number_unsigned()) {
      total = int64_t(std::min<uint64_t>(n->get<uint64_t>(), 1000000000ULL));
    } else if (n != doc->end() && n->is_number_integer()) {
      total = std::clamp<int64_t>(n->get<int64_t>(), -1, 1000000000LL);
    }
  }
  if (!top || !you || total < 0) {
    _board_row(FAILED_ROW, false);
    return;
  }

  const size_t listed = std::min(top->size(), size_t(BOARD_LIMIT));
  if (listed == 0)
    _board_row(daily_board ? "Nobody yet. Be the first!" : "Nobody has finished a globe yet.",
               false);
  for (size_t i = 0; i < listed; ++i) {
    const json& e = (*top)[i];
    if (!e.is_object()) continue;
    const auto rank = rank_of(e);
    const auto name = string_of(e, "name");
    const auto score = score_of(e);
    if (!rank || !name || !score) continue;
    std::string extra;
    if (!daily_board) {
      const auto meta = string_of(e, "meta");
      extra = strfmt("  (%s)", shown_text(meta.value_or(""), SHOWN_TEXT_CHARS).c_str());
    }
    auto mine = e.find("you");
    const bool is_you = mine != e.end() && mine->is_boolean() && mine->get<bool>();
    const std::string text =
        strfmt("%d. %s   %s%s", *rank, shown_text(*name, SHOWN_TEXT_CHARS).c_str(),
               fmt(*score).c_str(), extra.c_str());
    if (watchable) {
      _board_row_watch(text, is_you, *rank);
    } else {
      _board_row(text, is_you);
    }
  }
  std::optional<double> you_score;
  if (you->is_object()) {
    const auto rank = rank_of(*you);
    const auto score = score_of(*you);
    if (rank && score) {
      lb_you_rank = *rank;
      lb_you_score = *score;
      you_score = *score;
    }
    if (rank && score && size_t(*rank) > listed) {
      const std::string text = strfmt("...  %d. YOU   %s", *rank, fmt(*score).c_str());
      if (watchable) {
        _board_row_watch(text, true, *rank);
      } else {
        _board_row(text, true);
      }
    }
  }
  lb_total = total;
  _board_row(strfmt("%d player%s", int(total), total == 1 ? "" : "s"), false);
  if (!daily_board) return;
  // The histogram is drawn only when it is whole: bars in order, counts that add up.
  auto h = doc->find("histogram");
  if (h == doc->end() || !h->is_array() || h->empty() || h->size() > MAX_BARS) return;
  std::vector<TimeBucket> bars;
  int64_t counted = 0;
  for (const json& b : *h) {
    if (!b.is_object()) return;
    auto count = b.find("count");
    auto from = b.find("from");
    auto to = b.find("to");
    if (count == b.end() || !count->is_number_unsigned()) return;
    if (from == b.end() || !from->is_number() || to == b.end()) return;
    TimeBucket bar;
    bar.count = int64_t(std::min<uint64_t>(count->get<uint64_t>(), 1000000000ULL));
    bar.from = from->get<double>();
    if (!to->is_null()) {
      if (!to->is_number()) return;
      bar.to = to->get<double>();
    }
    const bool last = bars.size() + 1 == h->size();
    if (!std::isfinite(bar.from) || bar.from < 0.0 || (bar.to && !(*bar.to > bar.from)) ||
        (bar.to && !std::isfinite(*bar.to)) || (!bar.to && !last) ||
        (!bars.empty() && bars.back().to != bar.from))
      return;
    counted += bar.count;
    bars.push_back(bar);
  }
  if (counted != total) return;
  _board_histogram(bars, you_score, lb_you_rank, total);
}

void Game::_board_row_watch(const std::string& text, bool you, int rank) {
  if (!board_ui.lb_rows) return;
  auto* row = board_ui.lb_rows->add<ui::HBox>(8.0);
  ui::Label* label = _label(row, 24, you ? crude::RED : crude::INK, 0);
  label->set_text(text);
  label->set_expand_h(true);
  label->set_align_v(ui::Align::Center);
  const std::string board = _board_name();
  // The player's own run is played from the data folder when it is kept there.
  const std::string date = _board_date();
  const bool own = you && daily_info_runs.count(date);
  ui::Button* watch_btn = _free_button(
      row,
      [this, board, rank, own, date] {
        if (own) {
          _watch_own_run(date);
        } else {
          _fetch_run(board, rank);
        }
      },
      crude::SKY, 16);
  watch_btn->set_text("WATCH");
  watch_btn->set_expand_h(false);
  watch_btn->set_min_size({96.0, 0.0});
}

void Game::_board_histogram(const std::vector<TimeBucket>& bars, std::optional<double> you_score,
                            std::optional<int> you_rank, int64_t total) {
  if (!board_ui.lb_stand || bars.empty()) return;
  int mine = -1;
  if (you_score) {
    for (size_t i = 0; i < bars.size(); ++i)
      if (*you_score >= bars[i].from && (!bars[i].to || *you_score < *bars[i].to)) mine = int(i);
  }
  int64_t most = 1;
  for (const TimeBucket& b : bars) most = std::max(most, b.count);
  const std::string first = game::_fmt_clock(bars.front().from);
  const std::string last = game::_fmt_clock(bars.back().from) + "+";
  auto* area = board_ui.lb_stand->add<ui::DrawArea>(
      [this, bars, mine, most, first, last](platform::Canvas& c, Vec2 size) {
        const double base = size.y - 26.0;
        const double step = size.x / double(bars.size());
        for (size_t i = 0; i < bars.size(); ++i) {
          const double h = bars[i].count > 0
                               ? std::max(6.0, (base - 8.0) * double(bars[i].count) / double(most))
                               : 0.0;
          const Color fill = int(i) == mine ? crude::RED : crude::SKY;
          if (h > 0.0)
            crude::box(c, Rect{{i * step + 4.0, base - h}, {step - 8.0, h}}, fill, 3.0,
                       int(1200 + i));
        }
        crude::line(c, {Vec2{0.0, base}, Vec2{size.x, base}}, 3.0, crude::INK, 1299);
        c.text(font, {0.0, size.y - 2.0}, first, -1.0, 20, crude::INK);
        const double w = c.text_width(font, last, 20);
        c.text(font, {size.x - w, size.y - 2.0}, last, -1.0, 20, crude::INK);
      },
      Vec2{600.0, 120.0});
  area->set_overdraw(6.0);
  const bool today = lb_board == Board::Daily;
  std::string line;
  if (you_rank && total >= 2 && *you_rank <= total) {
    const int faster = int(std::floor(100.0 * double(total - *you_rank) / double(total - 1)));
    line = strfmt("faster than %d %% of %s players", faster, today ? "today's" : "yesterday's");
  } else if (you_rank && total == 1) {
    line = today ? "the only player so far" : "the only player that day";
  }
  if (line.empty()) return;
  ui::Label* l = _label(board_ui.lb_stand, 22, crude::RED, 0);
  l->set_text(line);
  l->set_text_align(ui::Align::Center);
}

void Game::_board_row(const std::string& text, bool you) {
  if (!board_ui.lb_rows) return;
  ui::Label* row = _label(board_ui.lb_rows, 24, you ? crude::RED : crude::INK, 0);
  row->set_text(text);
}

void Game::_open_leaderboard(Board board) {
  lb_board = board;
  run.carry.digging = false;
  _close_menu();
  const bool in_run = !run.day.daily.empty();
  const std::string date = _board_date();
  const content::DailySetup setup = in_run && run.day.daily_setup && lb_board == Board::Daily
                                        ? *run.day.daily_setup
                                        : game::daily_setup_for(date);
  const auto stored = daily_info_best.find(date);
  const double best =
      stored == daily_info_best.end() ? std::numeric_limits<double>::infinity() : stored->second;
  if (lb_board == Board::Daily) {
    if (board_ui.lb_title)
      board_ui.lb_title->set_text(
          strfmt("DAILY MOUNTAIN  %s\n%s", date.c_str(), std::string(setup.name).c_str()));
    if (board_ui.lb_msg)
      board_ui.lb_msg->set_text(strfmt("%s\nYour best today: %s", std::string(setup.blurb).c_str(),
                                       game::_fmt_clock(best).c_str()));
  } else if (lb_board == Board::Yesterday) {
    if (board_ui.lb_title)
      board_ui.lb_title->set_text(
          strfmt("YESTERDAY  %s\n%s", date.c_str(), std::string(setup.name).c_str()));
    if (board_ui.lb_msg)
      board_ui.lb_msg->set_text(
          strfmt("The final board. WATCH plays a run as it was played.\n"
                 "Your best that day: %s",
                 game::_fmt_clock(best).c_str()));
  } else {
    if (board_ui.lb_title)
      board_ui.lb_title->set_text("FASTEST GLOBE\nall 8 jobs, start to snow globe");
    if (board_ui.lb_msg)
      board_ui.lb_msg->set_text(
          strfmt("Your current run: %s", game::_fmt_secs(run.progress.total_time).c_str()));
  }
  _show_days();
  if (board_ui.lb_play) board_ui.lb_play->set_text(in_run ? "TRY AGAIN" : "PLAY TODAY'S MOUNTAIN");
  if (board_ui.lb_close)
    board_ui.lb_close->set_text(in_run && run.job.job_done ? "BACK TO MY MOUNTAIN" : "CLOSE");
  if (board_ui.lb_share) {
    const bool cleared = in_run && run.job.job_done && daily_info_best.count(run.day.daily);
    if (cleared) {
      board_ui.lb_share->show();
    } else {
      board_ui.lb_share->hide();
    }
  }
  if (board_ui.lb_name) board_ui.lb_name->set_text(daily_info_name);
  if (board_ui.lb_layer) board_ui.lb_layer->show();
  _fetch_board();
}

std::string Game::_share_line() {
  const std::string date = run.day.daily;
  const auto best = daily_info_best.find(date);
  if (date.empty() || best == daily_info_best.end()) return "";
  // The place is told only when the board shown is that date's and holds that very time.
  std::optional<int> rank;
  if (lb_board == Board::Daily && lb_you_rank && lb_you_score &&
      std::round(*lb_you_score * 10.0) == std::round(best->second * 10.0))
    rank = lb_you_rank;
  const int streak = game::streaks_of(daily_info_best, date).current;
  return game::share_text(date, best->second, rank, int(lb_total), streak, SERVICE_ORIGIN + "/");
}

void Game::_lb_share_pressed() {
  const std::string text = _share_line();
  if (text.empty()) return;
  // Told in the panel, which covers the toasts.
  std::string told;
  switch (plat.device.share_text(text)) {
    case platform::Device::Shared::Copied:
      told = "Copied to the clipboard:\n" + text;
      break;
    case platform::Device::Shared::Sheet:
      return;  // the system's sheet says the rest
    case platform::Device::Shared::No:
      told = "Couldn't share it. Here it is:\n" + text;
      break;
  }
  if (board_ui.lb_msg) board_ui.lb_msg->set_text(told);
}

void Game::_lb_close_pressed() {
  _lb_save_name();
  if (board_ui.lb_name) board_ui.lb_name->release_focus();
  if (!run.day.daily.empty() && run.job.job_done) _end_daily();
  if (board_ui.lb_layer) board_ui.lb_layer->hide();
}

void Game::_lb_play_pressed() {
  _lb_save_name();
  _start_daily();
}

void Game::_lb_save_name(const std::string&) {
  if (!board_ui.lb_name) return;
  const std::string name = platform::_clean_name(board_ui.lb_name->text());
  if (name == daily_info_name) return;
  daily_info_name = name;
  _save_daily_info();
}

void Game::_show_days() {
  if (!board_ui.lb_days) return;
  board_ui.lb_days->clear_children();
  if (lb_board != Board::Daily) return;
  constexpr int CHART_DAYS = 30;
  const std::string today = _today();
  game::Streaks s = game::streaks_of(daily_info_best, today);
  // Older streaks than the bests remember are kept in the file.
  s.longest = std::max(s.longest, daily_info_longest);
  const std::vector<std::optional<double>> bests =
      game::recent_bests(daily_info_best, today, CHART_DAYS);
  std::string line;
  if (s.current > 0) {
    line =
        strfmt("Streak: %d day%s  |  Longest: %d", s.current, s.current == 1 ? "" : "s", s.longest);
  } else if (s.longest > 0) {
    line = strfmt("No streak going  |  Longest: %d", s.longest);
  } else {
    line = "Clear a daily mountain to start a streak.";
  }
  auto* row = board_ui.lb_days->add<ui::HBox>(10.0);
  ui::Label* l = _label(row, 22, crude::INK, 0);
  l->set_text(line);
  l->set_text_align(ui::Align::Center);
  l->set_expand_h(true);
  l->set_align_v(ui::Align::Center);
  if (daily_info_runs.count(today)) {
    ui::Button* mine = _free_button(
        row, [this, today] { _watch_own_run(today); }, crude::SKY, 16);
    mine->set_text("WATCH YOUR BEST");
    mine->set_expand_h(false);
  }
  double slowest = 0.0;
  for (const auto& b : bests)
    if (b) slowest = std::max(slowest, *b);
  if (slowest <= 0.0) return;
  const std::string top = game::_fmt_clock(slowest);
  auto* chart = board_ui.lb_days->add<ui::DrawArea>(
      [this, bests, slowest, top](platform::Canvas& c, Vec2 size) {
        // A bar per date, as tall as its best (the shorter, the faster); a dot for a date
        // not cleared; today's in yellow.
        const double base = size.y - 4.0;
        const double left = 66.0;
        const double step = (size.x - left) / double(bests.size());
        for (size_t i = 0; i < bests.size(); ++i) {
          const double x = left + i * step;
          const bool today_bar = i + 1 == bests.size();
          if (!bests[i]) {
            crude::blob(c, {x + step / 2.0, base - 3.0}, 2.5, crude::GREY, 2.0, int(1300 + i));
            continue;
          }
          const double h = std::max(6.0, (base - 6.0) * *bests[i] / slowest);
          crude::box(c, Rect{{x + 2.0, base - h}, {step - 4.0, h}},
                     today_bar ? crude::YELLOW : crude::rgb_hex(0x7ee081), 2.5, int(1300 + i));
        }
        crude::line(c, {Vec2{left - 4.0, base}, Vec2{size.x, base}}, 3.0, crude::INK, 1399);
        c.text(font, {0.0, 18.0}, top, -1.0, 18, crude::INK);
        c.text(font, {0.0, base}, "30 days", -1.0, 18, crude::INK);
      },
      Vec2{600.0, 76.0});
  chart->set_overdraw(6.0);
}
