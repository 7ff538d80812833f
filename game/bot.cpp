// The self-test bot: plays the game by itself through every job, shopping,
// answering calls and sweeping the mountain, and reports on the console.
#include <cmath>

#include "game/game.h"
#include "platform/core/strfmt.h"
#include "sim/events.h"
#include "sim/money.h"
#include "sim/scrub.h"
#include "sim/tools.h"

using platform::strfmt;

void Game::_bot(double delta) {
  // 1. A finished job: end on the last one, otherwise move on.
  // A cleared daily run ends with its post's reply, so until that comes the bot
  // goes on to the next job like after any other (never to the ending, whose
  // own post would replace the daily one).
  if (run.job.job_done) {
    if (run.progress.job_idx >= 7 && run.day.daily.empty()) {
      plat.console.print_line(strfmt("SELFTEST OK: all %d jobs cleared in %.0fs of game time", 8,
                                     run.progress.total_time));
      plat.console.request_exit(0);
    } else if (run.progress.job_idx < 7) {
      _next_job();
      bot_pos = Vec2{0, 300};
    }
    return;
  }
  // 2. A job that never ends is a failure.
  if (run.job.job_time > 1800.0) {
    plat.console.print_line(
        strfmt("SELFTEST FAIL: job %d stuck at %.1f%%", run.progress.job_idx,
               100.0 * (1.0 - double(run.job.grid.snow_left) / double(run.job.grid.snow_total))));
    plat.console.request_exit(1);
    return;
  }
  // 3. On the phone.
  if (run.progress.on_call > 0.0) return;
  // 4. A ringing call is picked up (or declined every third time) after a moment.
  if (run.progress.ringing > 0.0 && run.progress.ringing < 4.5) {
    if (run.job.call_idx % 3 == 0) {
      _decline_call();
    } else {
      _answer_call();
    }
    return;
  }
  // 5. Shopping, each check with the cash the purchases before it left.
  _buy_tool();
  if (run.progress.kyles < MAX_KYLES && _kyle_price(run) < 0.25 * run.progress.cash) _buy_kyle();
  if (run.progress.kyles >= 1 && run.progress.kyle_rank < 4 &&
      _rank_price(run) < 0.30 * run.progress.cash)
    _buy_rank();
  if (_bribe_price(run) < 0.15 * run.progress.cash) _buy_bribe();
  // 6. Let the Sun cool down between 85 % and 40 % heat.
  if (run.progress.tool_idx == SUN) {
    if (run.progress.heat > 0.85 || (bot_cooling && run.progress.heat > 0.4)) {
      bot_cooling = true;
      return;
    }
    bot_cooling = false;
  }
  // 7. Rest 0.8 s of every 5.8 s.
  if (std::fmod(run.job.job_time, 5.8) > 5.0) return;
  // 8. Sweep across and step down by the brush's size.
  Vec2 next = bot_pos + Vec2{1400.0 * delta * bot_dir, 0.0};
  if (next.x > VW || next.x < 0.0) {
    next.x = std::clamp(next.x, 0.0, double(VW));
    bot_dir = -bot_dir;
    next.y += 1.4 * _radius(run);
    if (next.y > PLAY_BOTTOM) next.y = 300.0;
  }
  _stroke(bot_pos, next);
  bot_pos = next;
}
