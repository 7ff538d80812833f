// The inputs the rules act on, as the shell takes them: pointer input in scene
// coordinates, the presses of the snow and of the purchases and the phone, each
// recorded in a daily run's record before the rules get it; and the effects the
// rules ask for, applied in the order they were asked.
#include "drawing/crude.h"
#include "game/game.h"
#include "sim/events.h"
#include "sim/hand.h"
#include "sim/money.h"
#include "sim/scrub.h"

namespace {

// Presses that must not start a scrub: the developer modes drive the game
// themselves, a finished job or a call in progress freezes it, and any open
// overlay owns the pointer.
bool scrub_blocked(const Game& g) {
  return game::_frozen(g.run) || g.selftest || !g.shot_path.empty() || g._overlay_open() ||
         g._hud_blocks_scrub();
}

}  // namespace

void Game::_apply_effects() {
  using Kind = game::Effect::Kind;
  game::Effects& fx = world.fx;
  for (const uint32_t cell : fx.cells) {
    const int i = int(cell & ~game::Effects::AROUND);
    if (cell & game::Effects::AROUND) {
      _paint_around(i);
    } else {
      _paint(i);
    }
  }
  if (!fx.cells.empty()) dirty = true;
  fx.cells.clear();
  // An effect may lead to rules that queue more (a save, a toast): those come after.
  std::vector<game::Effect> queue;
  queue.swap(fx.queue);
  for (const game::Effect& e : queue) {
    switch (e.kind) {
      case Kind::Sound:
        _sfx(e.text);
        break;
      case Kind::Buzz:
        _buzz(int(e.amount));
        break;
      case Kind::Toast:
        _toast(e.text);
        break;
      case Kind::ToastNow:
        toast_queue.insert(toast_queue.begin(), e.text);
        toast_time = 0.0;
        break;
      case Kind::Shake:
        shake = e.amount;
        break;
      case Kind::ShakeAtLeast:
        shake = std::max(shake, e.amount);
        break;
      case Kind::FloatText:
        _float_text(e.pos, e.text, e.tone == game::Tone::Gain ? crude::YELLOW : crude::RED, e.size);
        break;
      case Kind::Redraw:
        bg_dirty = true;
        break;
      case Kind::ToolFx:
        _set_tool_fx();
        break;
      case Kind::Flakes:
        flakes.emitting = e.amount > 0.0;
        if (e.amount > 0.0) flakes.speed_scale = e.amount;
        break;
      case Kind::Spray:
        spray.position = e.pos;
        break;
      case Kind::Save:
        _save_game();
        break;
      case Kind::CallRings:
        if (panels_ui.ring_panel) panels_ui.ring_panel->show();
        break;
      case Kind::CallEnds:
        _hide_call_panel();
        break;
      case Kind::Print:
        plat.console.print_line(e.text);
        break;
    }
  }
  if (!fx.queue.empty()) _apply_effects();
}

void Game::_on_press(Vec2 p) {
  if (scrub_blocked(*this)) return;
  _scrub_press(p);
}

void Game::_on_release(Vec2) {
  InputScope in(*this);
  if (in.outer) {
    _rec_flush_motion();
    _rec_event(game::REC_RELEASE);
  }
  run.carry.digging = false;
}

void Game::_on_motion(Vec2 p) {
  if (!run.carry.digging) return;
  if (_rec_hold_motion(p)) return;
  _scrub_motion(p);
}

void Game::_scrub_press(Vec2 p) {
  // A frozen job takes no press, whoever presses.
  if (game::_frozen(run)) return;
  InputScope in(*this);
  // A press over a daily run's limit is not acted on, so it is not recorded either.
  if (in.top && game::_hand_bound(run) && !game::_hand_take_press(run)) return;
  if (in.outer) p = _rec_point(game::REC_PRESS, p);
  game::_scrub_press(run, world, p);
  spray.position = run.carry.last_pos;
  _apply_effects();
}

void Game::_scrub_motion(Vec2 p) {
  if (!run.carry.digging) return;
  InputScope in(*this);
  if (in.outer) p = _rec_point(game::REC_MOTION, p);
  game::_scrub_motion(run, world, p);
  spray.position = run.carry.last_pos;
  _apply_effects();
}

Vec2 Game::_stroke(Vec2 a, Vec2 b) {
  InputScope in(*this);
  if (in.outer) _rec_stroke(a, b);
  const Vec2 end = game::_stroke(run, world, a, b);
  _apply_effects();
  return end;
}

void Game::_answer_call() {
  InputScope in(*this);
  if (run.progress.ringing <= 0.0) return;
  // Recorded once it is acted on: a press over the hand's limit is not.
  const bool answered = game::_answer_call(run, world, in.top);
  if (answered && in.outer) _rec_event(game::REC_ANSWER);
  _apply_effects();
}

void Game::_decline_call() {
  InputScope in(*this);
  const bool declined = game::_decline_call(run, world, in.top);
  if (declined && in.outer) _rec_event(game::REC_DECLINE);
  _apply_effects();
}

void Game::_buy_tool() {
  InputScope in(*this);
  if (in.outer) _rec_event(game::REC_BUY_TOOL);
  game::_buy_tool(run, world, in.top);
  _apply_effects();
}

void Game::_buy_kyle() {
  game::_buy_kyle(run, world);
  _apply_effects();
}

void Game::_buy_rank() {
  game::_buy_rank(run, world);
  _apply_effects();
}

void Game::_buy_bribe() {
  game::_buy_bribe(run, world);
  _apply_effects();
}
