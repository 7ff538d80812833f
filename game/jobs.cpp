// The job lifecycle and the snow-globe cycle: starting, finishing and
// advancing jobs, the ending and the globe shake, restarting the run from
// the menu and the run-state reset.
#include "sim/jobs.h"

#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"
#include "sim/daily.h"
#include "sim/format.h"
#include "sim/grid.h"
#include "sim/money.h"

using platform::strfmt;

// The simulation starts the job first; the repaint, the snowfall and the toast then read the job
// it set up in run.
void Game::_start_job(bool announce) {
  game::_start_job(run);
  _hide_done_panel();
  _repaint_all();
  // The flake count is 0.3 of the job's snowfall, held to 24 to 90: a snowfall of 200 gives 60,
  // one of 400 would give 120 and is cut to 90.
  flakes.settings.amount = std::clamp(int(_job(run).snowfall * 0.3), 24, 90);
  _set_tool_fx();
  bg_dirty = true;
  if (announce) _toast(strfmt("NEW JOB: %s", std::string(_job(run).title).c_str()));
}

// With restoring set, the panel is shown again for a job already finished: the pay is worked out
// for its text but not earned a second time, and there is no sound or buzz. A daily run takes its
// own finish and none of this.
void Game::_finish_job(bool restoring) {
  if (!run.day.daily.empty()) {
    _finish_daily();
    return;
  }
  run.job.job_done = true;
  run.carry.digging = false;
  run.job.ball.reset();
  run.job.gold_drop.reset();
  run.job.frenzy = 0.0;
  run.job.dave.reset();
  run.job.aval_warn = 0.0;
  const double pay = double(run.job.grid.mountain.size()) * _pay(run) * 0.5;
  if (!restoring) {
    _earn(run, pay);
    _sfx("cash");
    _buzz(120);
  }
  const std::string title = _job_title(run);
  done_text = strfmt("JOB COMPLETE!\n%s\n\nDave pays you %s\n\n%s", title.c_str(),
                     game::_fmt(pay).c_str(), std::string(_job(run).done).c_str());
  _show_done_panel(done_text);
  _save_game();
  if (selftest) {
    plat.console.print_line(strfmt(
        "JOB %d '%s' done in %.0fs | cells=%d tool=%s kyles=%d rank=%d bribes=%d "
        "avalanches=%d dave_visits=%d breaks=%d yellow_fines=%s cash=%s",
        run.progress.job_idx, title.c_str(), run.job.job_time, int(run.job.grid.mountain.size()),
        std::string(content::TOOLS[size_t(run.progress.tool_idx)].name).c_str(), run.progress.kyles,
        run.progress.kyle_rank, run.progress.bribes, run.carry.avalanches, run.carry.visits,
        run.carry.breaks, game::_fmt(run.carry.penalties).c_str(),
        game::_fmt(run.progress.cash).c_str()));
    // Cleared once printed, so the next job's line doesn't count this job's events again.
    run.carry.avalanches = 0;
    run.carry.visits = 0;
    run.carry.breaks = 0;
    run.carry.penalties = 0.0;
  }
}

void Game::_next_job() {
  // job_idx counts from 0, so 7 is the eighth and last job; the index stays there while the ending
  // shows.
  if (run.progress.job_idx >= 7) {
    _show_ending();
    return;
  }
  run.progress.job_idx += 1;
  run.progress.job_seed = run.rand.next_u32();
  // Old toasts go before _start_job, which queues the new job's own.
  toast_queue.clear();
  toast_time = 0.0;
  _hide_toast();
  _start_job(true);
  _save_game();
}

void Game::_show_ending() {
  _post_score("globe", run.progress.total_time, strfmt("Globe %d", run.career.globe + 1));
  _hide_done_panel();
  ending_t = 0.0;
  shake_globe = 0.0;
  _set_ending_visible(true);
  _sfx("found");
}

void Game::_shake_the_globe() {
  // A second press during a shake is ignored, so the delay isn't started over.
  if (shake_globe > 0.0) return;
  shake_globe = 1.6;
  _sfx("rumble");
  _buzz(400);
  run.carry.globe_shake_delay = 1.6;
}

// The one-shot delay after a globe shake: the new, deeper run begins.
void Game::_globe_shaken() {
  _set_ending_visible(false);
  run.career.globe += 1;
  // The toasts below must come after this call, since it empties the toast queue.
  _reset_run();
  _toast(strfmt(content::GLOBE_START_FMT, run.career.globe + 1));
  _toast(std::string(content::TOOLS[0].flavor));
  _save_game();
}

void Game::_update_ending(double delta) {
  if (run.carry.globe_shake_delay > 0.0) {
    run.carry.globe_shake_delay -= delta;
    if (run.carry.globe_shake_delay <= 0.0) {
      // Set below zero before the call, so the new run begins once per shake.
      run.carry.globe_shake_delay = -1.0;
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
  if (!run.day.daily.empty()) {
    _close_menu();
    _end_daily();
    return;
  }
  // The first press only arms the button and changes its caption; a press while restart_armed is
  // still above zero restarts.
  if (restart_armed <= 0.0) {
    restart_armed = 3.0;
    _set_restart_caption("REALLY? TAP AGAIN\n(Lost & Found is kept)");
    _sfx("blip");
    return;
  }
  restart_armed = 0.0;
  _restart_caption_reset();
  run.career.globe = 0;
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
  // Only progress is replaced whole; run.career and the random sequence carry on, so callers set
  // the globe count themselves.
  run.progress = game::Progress{};
  _reset_shell();
  run.progress.job_seed = run.rand.next_u32();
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
