// The job lifecycle and the snow-globe cycle: starting, finishing and
// advancing jobs, the ending and the globe shake, restarting the run from
// the menu and the run-state reset.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

using platform::strfmt;

const content::JobSpec& Game::_job() const {
  return content::JOBS[size_t(std::clamp(job_idx, 0, 7))];
}

double Game::_globe_hard() const {
  return (1.0 + 0.4 * std::min(globe, HARDEST_GLOBE)) * daily_hard;
}

std::string Game::_job_title() const {
  const std::string title(_job().title);
  if (globe > 0) return strfmt("Globe %d: %s", globe + 1, title.c_str());
  return title;
}

void Game::_start_job(bool announce) {
  run.job = game::Job{};
  _hide_done_panel();
  // The two timers are drawn around the generation, in this order.
  dave_timer = rand.uniform(45.0, 75.0);
  _generate();
  drop_timer = rand.uniform(30.0, 50.0);
  _repaint_all();
  flakes.settings.amount = std::clamp(int(_job().snowfall * 0.3), 24, 90);
  _set_tool_fx();
  bg_dirty = true;
  if (announce) _toast(strfmt("NEW JOB: %s", std::string(_job().title).c_str()));
}

void Game::_finish_job(bool restoring) {
  if (!daily.empty()) {
    _finish_daily();
    return;
  }
  job_done = true;
  digging = false;
  ball.reset();
  gold_drop.reset();
  frenzy = 0.0;
  dave.reset();
  aval_warn = 0.0;
  const double pay = double(mountain.size()) * _pay() * 0.5;
  if (!restoring) {
    _earn(pay);
    _sfx("cash");
    _buzz(120);
  }
  const std::string title = _job_title();
  done_text = strfmt("JOB COMPLETE!\n%s\n\nDave pays you %s\n\n%s", title.c_str(),
                     _fmt(pay).c_str(), std::string(_job().done).c_str());
  _show_done_panel(done_text);
  _save_game();
  if (selftest) {
    plat.console.print_line(
        strfmt("JOB %d '%s' done in %.0fs | cells=%d tool=%s kyles=%d rank=%d bribes=%d "
               "avalanches=%d dave_visits=%d breaks=%d yellow_fines=%s cash=%s",
               job_idx, title.c_str(), job_time, int(mountain.size()),
               std::string(content::TOOLS[size_t(tool_idx)].name).c_str(), kyles, kyle_rank, bribes,
               avalanches, visits, breaks, _fmt(penalties).c_str(), _fmt(cash).c_str()));
    avalanches = 0;
    visits = 0;
    breaks = 0;
    penalties = 0.0;
  }
}

void Game::_next_job() {
  if (job_idx >= 7) {
    _show_ending();
    return;
  }
  job_idx += 1;
  job_seed = rand.next_u32();
  toast_queue.clear();
  toast_time = 0.0;
  _hide_toast();
  _start_job(true);
  _save_game();
}

void Game::_show_ending() {
  _post_score("globe", total_time, strfmt("Globe %d", globe + 1));
  _hide_done_panel();
  ending_t = 0.0;
  shake_globe = 0.0;
  _set_ending_visible(true);
  _sfx("found");
}

void Game::_shake_the_globe() {
  if (shake_globe > 0.0) return;
  shake_globe = 1.6;
  _sfx("rumble");
  _buzz(400);
  globe_shake_delay = 1.6;
}

// The one-shot delay after a globe shake: the new, deeper run begins.
void Game::_globe_shaken() {
  _set_ending_visible(false);
  globe += 1;
  _reset_run();
  _toast(strfmt(content::GLOBE_START_FMT, globe + 1));
  _toast(std::string(content::TOOLS[0].flavor));
  _save_game();
}

void Game::_update_ending(double delta) {
  if (globe_shake_delay > 0.0) {
    globe_shake_delay -= delta;
    if (globe_shake_delay <= 0.0) {
      globe_shake_delay = -1.0;
      _globe_shaken();
    }
  }
  if (_ending_visible()) {
    ending_t += delta;
    shake_globe = std::max(shake_globe - delta, 0.0);
    _redraw_ending();
  }
}

void Game::_restart_pressed() {
  if (!daily.empty()) {
    _close_menu();
    _end_daily();
    return;
  }
  if (restart_armed <= 0.0) {
    restart_armed = 3.0;
    _set_restart_caption("REALLY? TAP AGAIN\n(Lost & Found is kept)");
    _sfx("blip");
    return;
  }
  restart_armed = 0.0;
  _restart_caption_reset();
  globe = 0;
  _reset_run();
  _toast(std::string(content::TOOLS[0].flavor));
  _save_game();
  _close_menu();
  _sfx("trombone");
}

void Game::_restart_caption_reset() {
  _set_restart_caption("RESTART GAME");
}

void Game::_reset_run() {
  run.progress = game::Progress{};
  _reset_shell();
  job_seed = rand.next_u32();
  _start_job(true);
}

// What the screen shows of a run that is over: no call, the falling snow as it starts, no toast.
void Game::_reset_shell() {
  _hide_call_panel();
  flakes.emitting = true;
  flakes.speed_scale = 1.0;
  toast_queue.clear();
  toast_time = 0.0;
  _hide_toast();
}
