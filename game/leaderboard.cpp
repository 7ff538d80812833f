// The leaderboard client: posting a finished time to the score service,
// fetching a board and reading its reply (which may come from anywhere, so
// every field is checked before it is shown), and the leaderboard panel with
// its tabs, rows, name field and the buttons that start or leave the daily run.
#include <algorithm>
#include <cmath>
#include <limits>

#include "drawing/crude.h"
#include "game/game.h"
#include "platform/core/clean_text.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"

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

std::string Game::_clean_name(const std::string& text) {
  std::string s = platform::clean_text(text);
  const size_t lead = s.find_first_not_of(' ');
  s = platform::clean_text(lead == std::string::npos ? "" : std::string_view(s).substr(lead),
                           {.max_chars = 16});
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

void Game::_build_leaderboard() {
  if (!hud) return;
  lb_layer = hud->add<ui::Overlay>(Color{0.0, 0.0, 0.0, 0.5});
  lb_layer->hide();
  // The column keeps the panel 30 px from the sides and 70 px from the top on any
  // screen; the panel is as high as what it holds.
  auto* column = lb_layer->add<ui::VBox>(0.0);
  column->set_fill_parent(true, {30.0, 70.0, 30.0, 0.0});
  auto* panel = column->add<ui::Panel>(_sticker(crude::rgb_hex(0xfffbe6), 22.0));
  auto* stack = panel->add<ui::VBox>(12.0);

  auto* tabs = stack->add<ui::HBox>(10.0);
  lb_today_btn = _button(
      tabs, [this] { _open_leaderboard(Board::Daily); }, crude::rgb_hex(0xffb347), 22);
  lb_today_btn->set_text("TODAY'S MOUNTAIN");
  lb_globe_btn = _button(
      tabs, [this] { _open_leaderboard(Board::Globe); }, crude::SKY, 22);
  lb_globe_btn->set_text("FASTEST GLOBE");

  lb_title = _label(stack, 32, crude::INK, 0);
  lb_title->set_text_align(ui::Align::Center);
  lb_msg = _label(stack, 23, crude::rgb_hex(0x444444), 0);
  lb_msg->set_wrap(true);
  lb_msg->set_text_align(ui::Align::Center);
  lb_msg->set_min_size({600.0, 0.0});
  lb_rows = stack->add<ui::VBox>(2.0);
  lb_rows->set_min_size({0.0, 330.0});

  auto* name_row = stack->add<ui::HBox>(10.0);
  ui::Label* name_lbl = _label(name_row, 22, crude::INK, 0);
  name_lbl->set_text("Your name:");
  name_lbl->set_align_v(ui::Align::Center);
  lb_name = name_row->add<ui::TextField>(24);
  lb_name->set_expand_h(true);
  lb_name->set_max_length(16);
  lb_name->set_placeholder("Some Kyle");
  ui::StyleBox field = _sticker(crude::WHITE, 10.0);
  field.margin = ui::Margins::all(8.0);
  ui::StyleBox focused = field;
  focused.fill = crude::rgb_hex(0xfff6c2);
  lb_name->set_styles(field, focused);
  lb_name->set_on_submit([this](const std::string& text) { _lb_save_name(text); });

  auto* buttons = stack->add<ui::HBox>(12.0);
  lb_play = _button(
      buttons, [this] { _lb_play_pressed(); }, crude::rgb_hex(0x7ee081), 22);
  lb_play->set_min_size({0.0, 80.0});
  lb_close = _button(
      buttons, [this] { _lb_close_pressed(); }, crude::YELLOW, 22);
  lb_close->set_min_size({0.0, 80.0});
}

void Game::_post_score(const std::string& board, double secs, const std::string& meta,
                       const std::string& replay) {
  if (!_net_ok()) return;
  if (lb_post) plat.http.cancel(lb_post);
  lb_post = 0;
  // Without an id, or with no time worth the name, nothing is sent: the post has failed.
  if (!is_hex_id(daily_info_player) || !std::isfinite(secs) || secs < 0.0) {
    _on_score_posted(refused());
    return;
  }
  json body = json::object();
  body["game"] = GAME_ID;
  body["board"] = board;
  body["player"] = daily_info_player;
  body["name"] = daily_info_name.empty() ? std::string("Some Kyle") : daily_info_name;
  body["score"] = std::round(secs * 10.0) / 10.0;
  body["version"] = VERSION;
  body["meta"] = meta;
  if (!replay.empty()) body["replay"] = platform::base64_encode(replay);
  platform::HttpRequest req;
  req.method = "POST";
  req.url = api_base + "/api/scores";
  req.headers = {"Content-Type: application/json"};
  req.body = body.dump(-1, ' ', false, json::error_handler_t::replace);
  req.timeout_s = 10.0;
  req.max_body = REPLY_MAX_BYTES;
  auto mine = std::make_shared<int>(0);
  std::weak_ptr<bool> alive = lb_alive;
  const int id = plat.http.send(req, [this, alive, mine](const platform::HttpResponse& r) {
    if (alive.expired() || *mine != lb_post) return;
    lb_post = 0;
    _on_score_posted(r);
  });
  if (id == 0) {
    _on_score_posted(refused());
    return;
  }
  *mine = id;
  lb_post = id;
}

void Game::_on_score_posted(const platform::HttpResponse& reply) {
  if (selftest) {
    // The body comes from whatever answered: shown cleaned and cut.
    plat.console.print_line(
        strfmt("POSTED %d %s", reply.status,
               platform::clean_text(reply.body, {.max_chars = POSTED_BODY_CHARS}).c_str()));
    plat.console.request_exit(reply.status == 200 ? 0 : 1);
    return;
  }
  if (lb_layer && lb_layer->visible()) {
    _fetch_board();
  } else if (reply.status != 200 && !daily.empty()) {
    _toast("Couldn't send your time to the leaderboard. It's still your personal best.");
  }
}

std::string Game::_board_name() {
  if (lb_board == Board::Daily) return "daily:" + (daily.empty() ? _today() : daily);
  return "globe";
}

void Game::_fetch_board() {
  if (lb_get) plat.http.cancel(lb_get);
  lb_get = 0;
  if (lb_rows) lb_rows->clear_children();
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
  if (lb_rows) lb_rows->clear_children();
  const bool daily_board = lb_board == Board::Daily;
  const auto fmt = [daily_board](double s) { return daily_board ? _fmt_clock(s) : _fmt_secs(s); };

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
    _board_row(strfmt("%d. %s   %s%s", *rank, shown_text(*name, SHOWN_TEXT_CHARS).c_str(),
                      fmt(*score).c_str(), extra.c_str()),
               is_you);
  }
  if (you->is_object()) {
    const auto rank = rank_of(*you);
    const auto score = score_of(*you);
    if (rank && score && size_t(*rank) > listed)
      _board_row(strfmt("...  %d. YOU   %s", *rank, fmt(*score).c_str()), true);
  }
  _board_row(strfmt("%d player%s", int(total), total == 1 ? "" : "s"), false);
}

void Game::_board_row(const std::string& text, bool you) {
  if (!lb_rows) return;
  ui::Label* row = _label(lb_rows, 24, you ? crude::RED : crude::INK, 0);
  row->set_text(text);
}

void Game::_open_leaderboard(Board board) {
  lb_board = board;
  digging = false;
  _close_menu();
  const bool in_run = !daily.empty();
  const std::string date = in_run ? daily : _today();
  const content::DailySetup setup = in_run && daily_setup ? *daily_setup : _daily_setup_for(date);
  if (lb_board == Board::Daily) {
    const auto stored = daily_info_best.find(date);
    const double best =
        stored == daily_info_best.end() ? std::numeric_limits<double>::infinity() : stored->second;
    if (lb_title)
      lb_title->set_text(
          strfmt("DAILY MOUNTAIN  %s\n%s", date.c_str(), std::string(setup.name).c_str()));
    if (lb_msg)
      lb_msg->set_text(strfmt("%s\nYour best today: %s", std::string(setup.blurb).c_str(),
                              _fmt_clock(best).c_str()));
  } else {
    if (lb_title) lb_title->set_text("FASTEST GLOBE\nall 8 jobs, start to snow globe");
    if (lb_msg) lb_msg->set_text(strfmt("Your current run: %s", _fmt_secs(total_time).c_str()));
  }
  if (lb_play) lb_play->set_text(in_run ? "TRY AGAIN" : "PLAY TODAY'S MOUNTAIN");
  if (lb_close) lb_close->set_text(in_run && job_done ? "BACK TO MY MOUNTAIN" : "CLOSE");
  if (lb_name) lb_name->set_text(daily_info_name);
  if (lb_layer) lb_layer->show();
  _fetch_board();
}

void Game::_lb_close_pressed() {
  _lb_save_name();
  if (lb_name) lb_name->release_focus();
  if (!daily.empty() && job_done) _end_daily();
  if (lb_layer) lb_layer->hide();
}

void Game::_lb_play_pressed() {
  _lb_save_name();
  _start_daily();
}

void Game::_lb_save_name(const std::string&) {
  if (!lb_name) return;
  const std::string name = _clean_name(lb_name->text());
  if (name == daily_info_name) return;
  daily_info_name = name;
  _save_daily_info();
}

// Re-sends a kept post at once; nothing is kept yet.
void Game::network_back() {}
