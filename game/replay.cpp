// The recorder of a daily run (sim/record.h has the format): from the start of a daily run
// to its clear the shell writes down every frame's duration and every input the run acts
// on; the self-test's check of its own record; the self-test bot's daily run, headless.
#include "game/replay.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "game/game.h"
#include "platform/core/null_services.h"
#include "platform/core/strfmt.h"
#include "platform/record/record.h"
#include "sim/scrub.h"

using platform::strfmt;

// ---- recording ----

void Game::_rec_start() {
  recording = false;
  rec_raw.clear();
  rec_held.reset();
  daily_record.clear();
  daily_clear_time = -1.0;
  if (replaying || !shot_path.empty() || run.day.daily.size() > 255) return;
  recording = true;
  rec_raw = "QMR";
  rec_raw += char(game::REC_FORMAT_VERSION);
  rec_raw += char(world.touch ? game::REC_FLAG_TOUCH : 0);
  rec_raw += char(run.day.daily.size());
  rec_raw += run.day.daily;
  rec_x = rec_y = 0;
  rec_dt = game::REC_FIRST_FRAME_US;
  rec_moves = 0;
}

void Game::_rec_stop(bool keep) {
  if (!recording) return;
  recording = false;
  rec_held.reset();
  if (keep) {
    rec_raw += char(game::REC_END);
    // A run too long to be checked is posted without its record.
    if (std::string packed = pack_record(rec_raw); packed.size() <= MAX_RECORD_BYTES)
      daily_record = std::move(packed);
  }
  rec_raw.clear();
  rec_raw.shrink_to_fit();
}

double Game::_rec_frame(double delta) {
  const double d = std::isfinite(delta) ? std::clamp(delta, 0.0, 1.0) : 0.0;
  const int64_t us =
      std::clamp<int64_t>(std::llround(d * 1e6), game::REC_MIN_FRAME_US, game::REC_MAX_FRAME_US);
  _rec_event(game::REC_FRAME);
  record_put_signed(rec_raw, us - rec_dt);
  rec_dt = us;
  rec_moves = 0;
  if (rec_raw.size() > MAX_RECORD_RAW) _rec_stop(false);
  return double(us) / 1e6;
}

void Game::_rec_event(game::RecEvent ev) {
  rec_raw += char(uint8_t(ev) | (in_frame ? game::REC_IN_FRAME : 0));
}

Vec2 Game::_rec_point(game::RecEvent ev, Vec2 p) {
  const int64_t qx = game::rec_to_steps(p.x), qy = game::rec_to_steps(p.y);
  _rec_event(ev);
  record_put_signed(rec_raw, qx - rec_x);
  record_put_signed(rec_raw, qy - rec_y);
  rec_x = qx;
  rec_y = qy;
  return Vec2{game::rec_from_steps(qx), game::rec_from_steps(qy)};
}

void Game::_rec_stroke(Vec2& a, Vec2& b) {
  const int64_t ax = game::rec_to_steps(a.x), ay = game::rec_to_steps(a.y);
  const int64_t bx = game::rec_to_steps(b.x), by = game::rec_to_steps(b.y);
  _rec_event(game::REC_STROKE);
  record_put_signed(rec_raw, ax - rec_x);
  record_put_signed(rec_raw, ay - rec_y);
  record_put_signed(rec_raw, bx - ax);
  record_put_signed(rec_raw, by - ay);
  rec_x = bx;
  rec_y = by;
  a = Vec2{game::rec_from_steps(ax), game::rec_from_steps(ay)};
  b = Vec2{game::rec_from_steps(bx), game::rec_from_steps(by)};
}

void Game::_rec_control(int id) {
  _rec_event(game::REC_CONTROL);
  game::record_put_varint(rec_raw, uint64_t(id));
}

// A fast pointer reports many motions per frame; beyond a few, the motions of
// one frame are merged into one stroke, which keeps a record small whatever
// the pointer's rate.
bool Game::_rec_hold_motion(Vec2 p) {
  if (!recording || in_frame || rec_depth > 0) return false;
  if (rec_moves < game::REC_MOVES_PER_FRAME) {
    ++rec_moves;
    return false;
  }
  rec_held = p;
  return true;
}

void Game::_rec_flush_motion() {
  if (!rec_held) return;
  const Vec2 p = *rec_held;
  rec_held.reset();
  _scrub_motion(p);
}

bool Game::_replay_check(double t) {
  if (daily_record.empty()) {
    plat.console.print_line("REPLAY FAIL no record was made");
    plat.console.request_exit(1);
    return false;
  }
  const DailyReplay r = replay_daily(run.day.daily, daily_record);
  if (r.cleared && r.time == t) {
    plat.console.print_line(strfmt("REPLAY OK %.1f", t));
    return true;
  }
  if (r.cleared) {
    plat.console.print_line(
        strfmt("REPLAY FAIL cleared in %.17g s, the run took %.17g s", r.time, t));
  } else {
    plat.console.print_line(strfmt("REPLAY FAIL %s", r.reason.c_str()));
  }
  plat.console.request_exit(1);
  return false;
}

BotDaily play_bot_daily(const std::string& date, double frame_s) {
  platform::NullPlatform np(date);
  platform::Platform plat = np.platform();
  auto game = std::make_unique<Game>(plat);
  game->startup({"--selftest", "--daily-date=" + date});
  // The bot gives up on a job after 1800 s; so does this.
  const uint64_t most = uint64_t(std::llround(1800.0 / frame_s));
  while (game->daily_clear_time < 0.0 && !np.console.exit_requested && np.frames < most) {
    game->process(frame_s);
    ++np.frames;
  }
  BotDaily out;
  out.record = game->daily_record;
  out.time = game->daily_clear_time;
  out.hand_inputs = game->run.day.hand.hand_inputs;
  out.hand_limited = game->run.day.hand.hand_limited;
  return out;
}
