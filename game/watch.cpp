// Watching a kept run: the service's record of a daily board's run is fetched (or one of the
// player's own is read), unpacked and played in the game's own scene by the replay's player,
// as many of its frames at a time as the watched speed asks; the bar over the scene shows
// whose run it is, how far it has come, pause, the speeds and the way back. Nothing the
// player does while watching reaches the run, the record or the board, and leaving reloads
// the save as the end of a daily run does.
#include <algorithm>
#include <cmath>
#include <limits>

#include "drawing/crude.h"
#include "game/game.h"
#include "platform/core/clean_text.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"
#include "sim/daily.h"
#include "sim/format.h"
#include "sim/jobs.h"
#include "ui/containers.h"
#include "ui/controls.h"

using nlohmann::json;
using platform::strfmt;

namespace {

constexpr const char* GAME_ID = "quellmark";
// A run's reply holds its record as base64 (up to 4/3 of the largest record) and a few fields.
constexpr size_t RUN_REPLY_MAX_BYTES = 192 * 1024;
constexpr int RUN_REPLY_MAX_DEPTH = 2;
constexpr size_t SHOWN_NAME_CHARS = 24;
// Frames of the record played in one frame of the game at most: 8x of a record made at 250
// frames a second is 33, and a slow frame of the game does not make the next one slower.
constexpr int MOST_STEPS_PER_FRAME = 64;
constexpr int SHOT_FRAME = 30;  // frames watched after the jump to the middle, then the picture

// "daily:YYYY-MM-DD"; the date, or "" when it is not a daily board.
std::string board_date(const std::string& board) {
  if (board.size() != 16 || board.rfind("daily:", 0) != 0) return "";
  const std::string d = board.substr(6);
  for (size_t i = 0; i < d.size(); ++i) {
    const bool dash = i == 4 || i == 7;
    if (dash ? d[i] != '-' : (d[i] < '0' || d[i] > '9')) return "";
  }
  return d;
}

bool headless_check(const Game& g) {
  return !g.frames_shown && g.shot_path.empty();
}

}  // namespace

// Nothing to watch: told on the console, and a run without a window (headless, a screenshot)
// ends, as there is nothing else it was started for.
// Over the leaderboard, where WATCH was pressed, in its message; elsewhere as a toast.
void Game::_watch_tell(const std::string& text) {
  if (board_ui.lb_layer && board_ui.lb_layer->visible() && board_ui.lb_msg) {
    board_ui.lb_msg->set_text(text);
  } else {
    _toast(text);
  }
}

void Game::_watch_failed(const std::string& why) {
  plat.console.print_line("WATCH FAIL " + why);
  if (!frames_shown) plat.console.request_exit(1);
}

namespace {}  // namespace

ui::Button* Game::_free_button(ui::Widget* parent, std::function<void()> action, Color fill,
                               int size) {
  auto* b = parent->add<ui::Button>("", size);
  ui::Button::Look normal{_sticker(fill), crude::INK};
  ui::Button::Look pressed{_sticker(crude::darkened(fill, 0.15)), crude::INK};
  pressed.box.shadow_offset = {1.0, 2.0};
  ui::Button::Look disabled{_sticker(crude::darkened(fill, 0.3)), crude::INK};
  b->set_looks(normal, normal, pressed, disabled);
  b->set_expand_h(true);
  b->set_action([b, act = std::move(action)] {
    if (b->visible_in_tree()) act();
  });
  return b;
}

void Game::_build_watch() {
  if (!hud) return;
  // A clear sheet over everything: the scene shows, and no press reaches what is under it.
  watch_ui.layer = hud->add<ui::Overlay>(Color{0.0, 0.0, 0.0, 0.0});
  watch_ui.layer->hide();
  watch_ui.panel = watch_ui.layer->add<ui::Panel>(_sticker(crude::rgb_hex(0xfffbe6), 18.0));
  auto* stack = watch_ui.panel->add<ui::VBox>(8.0);
  watch_ui.title = _label(stack, 24, crude::INK, 0);
  watch_ui.title->set_text_align(ui::Align::Center);
  watch_ui.title->set_min_size({640.0, 0.0});
  ui::StyleBox fill = _sticker(crude::rgb_hex(0x7ee081), 10.0);
  watch_ui.progress = stack->add<ui::ProgressBar>(_sticker(crude::WHITE, 10.0), fill);
  watch_ui.progress->set_range(0.0, 1.0);
  watch_ui.progress->set_min_size({0.0, 30.0});
  watch_ui.progress_in = _label(watch_ui.progress, 20, crude::INK, 0);
  watch_ui.progress_in->set_fill_parent(true);
  watch_ui.progress_in->set_text_align(ui::Align::Center);
  auto* row = stack->add<ui::HBox>(8.0);
  watch_ui.pause = _free_button(
      row, [this] { _toggle_watch_pause(); }, crude::YELLOW, 20);
  watch_ui.pause->set_text("PAUSE");
  for (int i = 0; i < 4; ++i) {
    const double speed = WATCH_SPEEDS[i];
    watch_ui.speeds[i] = _free_button(
        row, [this, speed] { _set_watch_speed(speed); }, crude::SKY, 20);
    watch_ui.speeds[i]->set_text(strfmt("%dx", int(speed)));
  }
  watch_ui.leave = _free_button(
      row, [this] { _leave_watch(); }, crude::rgb_hex(0xffb347), 20);
  watch_ui.leave->set_text("LEAVE");
  for (ui::Button* b : watch_ui.speeds) b->set_min_size({78.0, 64.0});
  watch_ui.pause->set_min_size({120.0, 64.0});
  watch_ui.leave->set_min_size({120.0, 64.0});
}

void Game::_layout_watch() {
  if (!watch_ui.panel) return;
  const double left = (viewport.x - VW) / 2.0;
  // In the purchase bar's place, below the snow, where the watched hand never goes.
  watch_ui.panel->set_position({left + 20.0, viewport.y - 186.0 - hud_safe_bottom});
}

void Game::_fetch_run(const std::string& board, int rank) {
  if (watch_get) plat.http.cancel(watch_get);
  watch_get = 0;
  const std::string date = board_date(board);
  if (date.empty() || rank < 1) {
    _watch_tell("There's no such run to watch.");
    _watch_failed("--watch= wants daily:YYYY-MM-DD:RANK or own:YYYY-MM-DD");
    return;
  }
  if (!_net_ok()) {
    _watch_failed("no service to ask (--api=URL)");
    return;
  }
  platform::HttpRequest req;
  req.method = "GET";
  req.url = api_base + strfmt("/api/run?game=%s&board=%s&rank=%d", GAME_ID, board.c_str(), rank);
  if (!daily_info_player.empty()) req.url += "&player=" + daily_info_player;
  req.timeout_s = 15.0;
  req.max_body = RUN_REPLY_MAX_BYTES;
  auto mine = std::make_shared<int>(0);
  std::weak_ptr<bool> alive = lb_alive;
  const int id =
      plat.http.send(req, [this, alive, mine, board, rank](const platform::HttpResponse& r) {
        if (alive.expired() || *mine != watch_get) return;
        watch_get = 0;
        _on_run(r, board, rank);
      });
  if (id == 0) {
    platform::HttpResponse none;
    none.error = "refused";
    _on_run(none, board, rank);
    return;
  }
  *mine = id;
  watch_get = id;
}

void Game::_on_run(const platform::HttpResponse& reply, const std::string& board, int rank) {
  std::string why;
  std::optional<json> doc;
  if (reply.body.size() <= RUN_REPLY_MAX_BYTES)
    doc = platform::parse_json_bounded(reply.body, RUN_REPLY_MAX_DEPTH);
  const auto text = [&doc](const char* key) -> std::optional<std::string> {
    if (!doc || !doc->is_object()) return std::nullopt;
    auto it = doc->find(key);
    if (it == doc->end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  std::optional<std::string> raw;
  double score = 0.0;
  if (reply.status == 403) {
    why = "That day's runs are shown once the day is over everywhere.";
  } else if (reply.status == 404) {
    why = "That run wasn't kept.";
  } else if (reply.status != 200) {
    why = "Couldn't reach the leaderboard (no internet?).";
  } else {
    const auto record = text("replay");
    const auto packed = record ? platform::base64_decode(*record, MAX_RECORD_BYTES) : std::nullopt;
    if (packed) raw = unpack_record(*packed);
    if (doc && doc->is_object()) {
      const auto s = doc->find("score");
      if (s != doc->end() && s->is_number()) score = s->get<double>();
    }
    if (!raw || !std::isfinite(score) || score <= 0.0 || score > MAX_REPLAY_SECONDS) {
      raw.reset();
      why = "That run can't be played.";
    }
  }
  if (!raw) {
    _watch_tell(why);
    _watch_failed(strfmt("%d %s", reply.status, why.c_str()));
    return;
  }
  const std::string name =
      platform::clean_text(text("name").value_or(""), {.max_chars = SHOWN_NAME_CHARS});
  _start_watch(std::move(*raw), board, rank, name, score);
}

bool Game::_start_watch(std::string raw, const std::string& board, int rank,
                        const std::string& name, double score) {
  const std::string date = board_date(board);
  if (date.empty()) return false;
  // The player's own game goes to disk first, to come back to (a daily run in play is left).
  if (!watching()) {
    if (run.day.daily.empty()) _save_game();
    watch_finds = run.career.collection;
    watch_touch = world.touch;
  }
  _rec_stop(false);
  if (board_ui.lb_layer) board_ui.lb_layer->hide();
  if (board_ui.lb_name) board_ui.lb_name->release_focus();
  _close_menu();
  _set_ending_visible(false);
  _hide_done_panel();
  watch_raw = std::move(raw);
  watch_board = board;
  watch_rank = rank;
  watch_name = name;
  watch_score = std::round(score * 10.0) / 10.0;
  watch_clock = 0.0;
  watch_paused = false;
  watch_told = false;
  watch_frames = 0;
  watch = std::make_unique<ReplayPlayer>(run, world);
  watch->keep_effects = true;
  world.selftest = false;
  world.fx = game::Effects{};
  if (!watch->start(date, watch_raw)) {
    const std::string why = watch->outcome().reason;
    _leave_watch();
    _toast("That run can't be played.");
    _watch_failed(why);
    return false;
  }
  // What the screen shows of the run's start, as a daily run's own start does.
  _reset_shell();
  _repaint_all();
  flakes.settings.amount = std::clamp(int(_job(run).snowfall * 0.3), 24, 90);
  _set_tool_fx();
  bg_dirty = true;
  _apply_effects();
  // 1x, or the nearest speed below what --watch-speed= asked for.
  double speed = WATCH_SPEEDS[0];
  for (const double s : WATCH_SPEEDS)
    if (s <= watch_speed) speed = s;
  _set_watch_speed(speed);
  if (watch_ui.layer) watch_ui.layer->show();
  if (hud_ui.bar) hud_ui.bar->hide();
  _update_watch_bar();
  // Told on the console too, for the tests (the browser's among them) and the curious.
  plat.console.print_line(strfmt("WATCH %s #%d %s %.1f", board.c_str(), rank,
                                 watch_name.empty() ? "-" : watch_name.c_str(), watch_score));
  return true;
}

void Game::_watch_frame(double delta) {
  if (!watch) return;
  if (!shot_path.empty()) {
    // The picture: the run from its middle on, a second of it played at 1x.
    if (watch_frames == 0) watch_clock = watch_score * 0.5;
    if (watch_frames == SHOT_FRAME) capture_path = shot_path;
  }
  const bool jump = !shot_path.empty() && watch_frames == 0;
  ++watch_frames;
  if (!watch_paused && !watch->over()) {
    watch_clock += delta * watch_speed;
    // The jump of a picture's first frame plays every frame up to it.
    const int most = jump ? std::numeric_limits<int>::max() : MOST_STEPS_PER_FRAME;
    for (int n = 0; n < most && !watch->over() && watch->played() < watch_clock; ++n) {
      watch->step();
      _apply_effects();
    }
    // A slow frame catches up no further than the steps allow.
    watch_clock = std::min(watch_clock, watch->played() + delta * watch_speed);
    const bool scrubbing = run.carry.digging && !run.job.job_done;
    scrub_anim = scrubbing ? 0.15 : std::max(scrub_anim - delta, 0.0);
  }
  if (watch->over() && !watch_told) _watch_ended();
  _update_watch_bar();
}

void Game::_watch_ended() {
  watch_told = true;
  const DailyReplay& r = watch->outcome();
  if (r.cleared) {
    _toast(strfmt("Cleared in %s.", game::_fmt_clock(r.time).c_str()));
  } else {
    _toast("The run stops here: it can't be played on.");
  }
  plat.console.print_line(
      r.cleared ? strfmt("WATCHED %s #%d cleared at %.1f", watch_board.c_str(), watch_rank, r.time)
                : "WATCHED " + watch_board + " stopped: " + r.reason);
  // Headless, watching is all there is to do.
  if (headless_check(*this)) plat.console.request_exit(r.cleared ? 0 : 1);
}

void Game::_leave_watch() {
  if (!watch) return;
  watch.reset();
  watch_raw.clear();
  watch_raw.shrink_to_fit();
  world.frames = &plat.frame_counter;
  world.touch = watch_touch;
  world.fx = game::Effects{};
  if (watch_ui.layer) watch_ui.layer->hide();
  if (hud_ui.bar) hud_ui.bar->show();
  // The watched run's finds were never the player's.
  run.career.collection = std::move(watch_finds);
  watch_finds.clear();
  _end_daily();
}

void Game::_set_watch_speed(double speed) {
  watch_speed = speed;
  for (int i = 0; i < 4; ++i) {
    if (watch_ui.speeds[i]) watch_ui.speeds[i]->set_disabled(WATCH_SPEEDS[i] == speed);
  }
}

void Game::_toggle_watch_pause() {
  watch_paused = !watch_paused;
  if (watch_ui.pause) watch_ui.pause->set_text(watch_paused ? "PLAY" : "PAUSE");
}

void Game::_update_watch_bar() {
  if (!watch || !watch_ui.title || (!frames_shown && capture_path.empty())) return;
  const std::string who = watch_name.empty() ? std::string("a player") : watch_name;
  const std::string date = board_date(watch_board);
  watch_ui.title->set_text(
      watch_rank > 0 ? strfmt("WATCHING #%d %s  -  %s", watch_rank, who.c_str(), date.c_str())
                     : strfmt("WATCHING YOUR RUN  -  %s", date.c_str()));
  const double t = run.job.job_time;
  const bool ended = watch->over();
  const double ratio =
      ended ? 1.0 : (watch_score > 0.0 ? std::clamp(t / watch_score, 0.0, 1.0) : 0.0);
  watch_ui.progress->set_value(ratio);
  watch_ui.progress_in->set_text(strfmt("%s / %s%s", game::_fmt_clock(t).c_str(),
                                        game::_fmt_clock(watch_score).c_str(),
                                        watch_paused ? "  (paused)" : ""));
}
