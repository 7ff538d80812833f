// The developer modes: the self-playing bot and the screenshot script.
#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <numbers>

#include "game/days.h"
#include "game/game.h"
#include "game/replay.h"
#include "platform/core/strfmt.h"
#include "sim/grid.h"
#include "sim/jobs.h"
#include "sim/scrub.h"

namespace {

// The finger whose touch-mode brush lands on b: the brush is lifted by the
// full thumb offset up to y 970 and by a shrinking share down to y 1150.
Vec2 finger_below(const Game& g, Vec2 b) {
  if (!g.world.touch) return b;
  const double full = game::THUMB_OFFSET;
  const double bottom = game::PLAY_BOTTOM + 80.0;
  const double span = 180.0;
  if (b.y + full <= bottom - span) return b + Vec2{0.0, full};
  if (b.y >= bottom) return b;
  // b.y = f - full * (bottom - f) / span, solved for f.
  const double f = (b.y * span + full * bottom) / (span + full);
  return Vec2{b.x, f};
}

// Frames 1 to 39: an arch scrubbed from the lower left over the middle to the
// lower right, paid as the player's own, and the first item dug free so the
// next item check finds it.
void scripted_scrub(Game& g) {
  const double t = g.shot_frame / 40.0;
  const Vec2 a{120.0 + 480.0 * t,
               game::PLAY_BOTTOM - 120.0 - 200.0 * std::sin(std::numbers::pi * t)};
  const int third = g.run.job.grid.depth / 3;
  int64_t dug = 0;
  for (int k = 0; k < 6; ++k) {
    g.run.carry.player_dig = true;
    dug += game::_clear_circle(g.run, g.world, a + Vec2{9.0 * k, 14.0 * k}, 34.0, third, false);
    g.run.carry.player_dig = false;
  }
  g.run.carry.player_dug += dug;
  g.run.carry.dug_this_frame += dug;
  if (!g.run.job.grid.items.empty()) {
    const Rect& r = g.run.job.grid.items.front().rect;
    game::_clear_circle(g.run, g.world, r.center(), 0.8 * std::max(r.size.x, r.size.y),
                        g.run.job.grid.depth, false);
  }
  g.run.carry.last_pos = a;
  g.spray.position = a;
  g.run.carry.dug_this_frame = std::max<int64_t>(g.run.carry.dug_this_frame, 1);
  g.run.carry.finger = finger_below(g, a);
}

// Frame 30 of "board": the panel as a player sees it right after a new best,
// with a name typed in. The name stays in memory; nothing is written.
void stage_board(Game& g) {
  g.daily_info_name = "Vessik";
  g._open_leaderboard(Board::Daily);
  if (g.board_ui.lb_msg)
    g.board_ui.lb_msg->set_text("1:07.3  NEW BEST!\n" + std::string(content::DAILY_DONE[2]));
  if (g.board_ui.lb_play) g.board_ui.lb_play->set_text("TRY AGAIN");
  if (g.board_ui.lb_close) g.board_ui.lb_close->set_text("BACK TO MY MOUNTAIN");
  if (g.board_ui.lb_name) g.board_ui.lb_name->set_text("Vessik");
}

// A daily board of 80 players as the service sends it, the player 12th (or 34th, beyond the
// rows), for the stagings of the board's tabs.
platform::HttpResponse staged_board(int you_rank) {
  static constexpr const char* NAMES[] = {"Vessik", "Ann", "Kyle #4", "Moss",  "Brodie",
                                          "Tove",   "Pim", "Ulla",    "Snowy", "Quill"};
  // The rows and the buckets agree: six of the ten in the first, the player in the second.
  static constexpr int COUNTS[] = {6, 9, 14, 14, 11, 9, 6, 4, 3, 2, 1, 1};
  nlohmann::json top = nlohmann::json::array();
  for (int i = 0; i < 10; ++i) {
    top.push_back({{"rank", i + 1},
                   {"name", NAMES[i]},
                   {"score", 52.4 + 1.4 * i},
                   {"meta", ""},
                   {"you", i + 1 == you_rank}});
  }
  nlohmann::json bars = nlohmann::json::array();
  for (int i = 0; i < 12; ++i) {
    nlohmann::json to = i == 11 ? nlohmann::json(nullptr) : nlohmann::json(50.0 + 10.0 * (i + 1));
    bars.push_back({{"count", COUNTS[i]}, {"from", 50.0 + 10.0 * i}, {"to", to}});
  }
  const double yours = you_rank == 12 ? 67.3 : 76.1;
  platform::HttpResponse r;
  r.status = 200;
  r.body = nlohmann::json{
      {"top", top},
      {"you", {{"rank", you_rank}, {"score", yours}}},
      {"total", 80},
      {"histogram",
       bars}}.dump();
  return r;
}

// The bests of the 30 dates up to `today`: a 5-day streak now, a longer one before, gaps.
void stage_days(Game& g, const std::string& today) {
  for (int d = 0; d < 30; ++d) {
    const bool played = d < 5 || (d > 8 && d < 17) || d == 20 || d == 23 || d == 24 || d == 28;
    if (played)
      g.daily_info_best[game::shifted_date(today, -d)] =
          d == 0 ? 67.3 : 60.0 + double((d * 37) % 50) + 0.1 * d;
  }
}

}  // namespace

ShotEvent Game::_shot_event_named(std::string_view name) {
  struct Named {
    std::string_view name;
    ShotEvent event;
  };
  static constexpr Named EVENTS[] = {
      {"call", ShotEvent::Call},
      {"feedback", ShotEvent::Feedback},
      {"blizzard", ShotEvent::Blizzard},
      {"sunny", ShotEvent::Sunny},
      {"daily", ShotEvent::Daily},
      {"board", ShotEvent::Board},
      {"dave", ShotEvent::Dave},
      {"avalanche", ShotEvent::Avalanche},
      {"broken", ShotEvent::Broken},
      {"gold", ShotEvent::Gold},
      {"ending", ShotEvent::Ending},
      {"heat", ShotEvent::Heat},
      {"menu", ShotEvent::Menu},
      {"book", ShotEvent::Book},
      {"hint", ShotEvent::Hint},
      {"update", ShotEvent::Update},
      {"move", ShotEvent::Move},
      {"move-code", ShotEvent::MoveCode},
      {"move-arrived", ShotEvent::MoveArrived},
      {"watch", ShotEvent::Watch},
      {"yesterday", ShotEvent::Yesterday},
      {"histogram", ShotEvent::Histogram},
      {"days", ShotEvent::Days},
  };
  for (const Named& e : EVENTS) {
    if (e.name == name) return e.event;
  }
  return ShotEvent::None;
}

// Frame 2: a tidy stage; nothing interrupts the picture, and the event's
// own setting is made.
void Game::_shot_stage_start() {
  run.progress.cash = 123.45;
  run.job.call_timer = 999.0;
  run.job.dave_timer = 999.0;
  toast_queue.clear();
  toast_time = 0.0;
  if (shot_event == ShotEvent::Call) {
    if (!_job(run).calls.empty()) run.carry.ring_line = std::string(_job(run).calls[0]);
    run.progress.ringing = 999.0;
    if (panels_ui.ring_panel) panels_ui.ring_panel->show();
  } else if (shot_event == ShotEvent::Feedback) {
    _open_feedback();
    // Typed as the keyboard would, so the picture shows the field in use.
    text_input("The Sun is still too easy and the Kyles keep catching fire");
  } else if (shot_event == ShotEvent::Blizzard) {
    run.progress.weather_cd = 0.0;
    run.progress.bribes = 0;
  } else if (shot_event == ShotEvent::Sunny) {
    run.progress.weather_cd = 0.0;
    run.progress.bribes = 9999;
  } else if (shot_event == ShotEvent::Daily || shot_event == ShotEvent::Board ||
             shot_event == ShotEvent::Histogram) {
    _start_daily();
    run.job.call_timer = 999.0;
    run.job.dave_timer = 999.0;
    toast_queue.clear();
    run.job.job_time = 47.3;
  } else if (shot_event == ShotEvent::Watch && pending_watch.empty()) {
    // The self-test bot's run of the day, as the service would keep it.
    const std::string date = run.day.daily.empty() ? _today() : run.day.daily;
    const BotDaily bot = play_bot_daily(date);
    const auto raw = unpack_record(bot.record);
    if (!raw || bot.time < 0.0 || !_start_watch(*raw, "daily:" + date, 1, "Vessik", bot.time)) {
      plat.console.print_error("screenshot failed: the day's run could not be made");
      plat.console.request_exit(1);
    }
  }
}

// Frame 40: the Kyles set to work on snowy cells, then the event is staged.
void Game::_shot_stage_event() {
  for (auto& k : run.job.crew) {
    const int i = _find_cell(run, true);
    if (i < 0) continue;
    k.pos = game::_cell_pos(i);
    k.target = k.pos;
    k.state = KyleState::Dig;
    k.t = 0.0;
    k.digs = 0;
  }
  if (shot_event == ShotEvent::Dave) {
    const int i = _find_cell(run, false, Vec2{300, 870}, 120.0, 200);
    if (i >= 0) {
      DaveVisit v;
      v.pos = game::_cell_pos(i);
      v.target = v.pos;
      v.state = DaveState::Build;
      v.t = 0.0;
      v.exit = -40.0;
      run.job.dave = v;
    }
  } else if (shot_event == ShotEvent::Avalanche) {
    const double x = run.job.grid.peak_x - 150.0;
    run.job.ball = AvalancheBall{Vec2{x, _surface_at(run, x) - 30.0}, 0.0, 54.0};
    run.job.aval_warn = 0.0;
  } else if (shot_event == ShotEvent::Broken) {
    run.progress.tool_hp = 0.0;
    run.progress.broken_t = 14.0;
    _set_tool_fx();
  } else if (shot_event == ShotEvent::Gold) {
    const double land = _surface_at(run, 250.0) - 20.0;
    run.job.gold_drop = GoldDrop{Vec2{250.0, land}, land, 0.0};
    run.job.combo = 9.0;
    run.carry.player_dug = std::max<int64_t>(run.carry.player_dug, 1);
    run.carry.dug_this_frame = std::max<int64_t>(run.carry.dug_this_frame, 1);
  } else if (shot_event == ShotEvent::Ending) {
    _show_ending();
  } else if (shot_event == ShotEvent::Heat) {
    run.progress.heat = 0.85;
    bg_dirty = true;
  } else if (shot_event == ShotEvent::Menu) {
    _open_menu();
  } else if (shot_event == ShotEvent::Move || shot_event == ShotEvent::MoveCode ||
             shot_event == ShotEvent::MoveArrived) {
    _open_transfer();
    if (shot_event == ShotEvent::MoveCode) {
      platform::HttpResponse got;
      got.status = 200;
      got.body = R"({"code":"KH7Q-2M9X-4R","expires_in":86400})";
      _on_transfer_code(got);
    } else if (shot_event == ShotEvent::MoveArrived) {
      // A game as it arrives: this one's own save, moved.
      transfer_ui.tr_field->grab_focus();
      text_input("kh7q2m9x4r");
      _transfer_arrived(_encode_save().value_or(""), daily_info_player, daily_info_name);
    }
  } else if (shot_event == ShotEvent::Book) {
    for (int j = 0; j < 2; ++j) {
      for (const auto& spec : content::JOBS[size_t(j)].items)
        run.career.collection[std::string(spec.name)] = true;
    }
    _open_book();
  }
}

// A board fetched from a real service (--api=) is pictured with its reply,
// and so is the update row that the version question may bring: the last
// frame before the capture waits for them, as long as the requests' own
// timeouts allow. The game's clock waits with them, so the picture is the same
// however long the service takes.
bool Game::_shot_waits_for_replies() const {
  if (shot_path.empty()) return false;
  // A watched run is pictured from its record, which comes first.
  if (watch_get != 0) return true;
  const int last = shot_event == ShotEvent::Hint ? 59 : 89;
  return shot_frame == last && (lb_get != 0 || upd_waiting);
}

void Game::_shot_step(double) {
  // A run to watch is staged by the watch itself, once its record is in.
  if (!pending_watch.empty()) return;
  shot_frame += 1;
  if (shot_frame == 2) _shot_stage_start();
  if (shot_event == ShotEvent::Hint) {
    // The hint shows only while nothing has been earned.
    run.progress.cash = 0.0;
    if (shot_frame == 60) capture_path = shot_path;
    return;
  }
  if (shot_frame >= 1 && shot_frame <= 39) scripted_scrub(*this);
  if (shot_frame == 30 && shot_event == ShotEvent::Board) stage_board(*this);
  if (shot_frame == 30 && shot_event == ShotEvent::Histogram) {
    daily_info_best[run.day.daily] = 67.3;
    run.job.job_done = true;  // cleared: SHARE shows
    stage_board(*this);
    _on_board(staged_board(12));
  }
  if (shot_frame == 30 && shot_event == ShotEvent::Yesterday) {
    daily_info_name = "Vessik";
    daily_info_best[game::shifted_date(_today(), -1)] = 81.9;
    _open_leaderboard(Board::Yesterday);
    _on_board(staged_board(34));
  }
  if (shot_frame == 30 && shot_event == ShotEvent::Days) {
    daily_info_name = "Vessik";
    stage_days(*this, _today());
    _open_leaderboard(Board::Daily);
    _on_board(staged_board(12));
  }
  if (shot_frame == 40) _shot_stage_event();
  if (shot_frame == 90) capture_path = shot_path;
}
