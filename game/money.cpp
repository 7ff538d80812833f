// Money: what snow is worth, the combo and storm factors, every price, the
// removal-rate meters and the four purchases of the HUD's bar (tool or
// repair, Kyle, rank, bribe). A refused purchase changes nothing and says
// nothing; one that goes through toasts, sounds, buzzes and saves at once.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_buy_tool() {
  InputScope in(*this);
  if (in.outer) _rec_event(REC_BUY_TOOL);
  if (run.progress.tool_hp <= 0.0 && run.progress.tool_idx > 0) {
    // A broken tool can only be mended, also during a daily run.
    const double price = _repair_price(run);
    if (run.progress.cash < price) return;
    if (in.top && _hand_bound() && !_hand_take_control()) return;
    run.progress.cash -= price;
    _repair(false);
    _save_game();
    return;
  }
  if (!run.day.daily.empty() || run.progress.tool_idx >= 8) return;
  const content::ToolSpec& next = content::TOOLS[size_t(run.progress.tool_idx + 1)];
  if (run.progress.cash < next.price) return;
  run.progress.cash -= next.price;
  run.progress.tool_idx += 1;
  run.progress.tool_hp = 1.0;
  _set_tool_fx();
  _toast(std::string(next.flavor));
  _sfx("buy");
  _buzz(25);
  _save_game();
}

void Game::_repair(bool free) {
  run.progress.tool_hp = 1.0;
  run.progress.broken_t = 0.0;
  _set_tool_fx();
  _toast(free ? std::string(content::REPAIR_LINE) : "Repaired! Like new. Probably.");
  _sfx("buy");
}

void Game::_buy_kyle() {
  if (!run.day.daily.empty() || run.progress.kyles >= MAX_KYLES) return;
  const double price = _kyle_price(run);
  if (run.progress.cash < price) return;
  run.progress.cash -= price;
  run.progress.kyles += 1;
  const std::string_view line = content::KYLE_LINES[size_t(std::min(run.progress.kyles - 1, 4))];
  if (line.find("%d") != std::string_view::npos) {
    _toast(platform::strfmt(line.data(), run.progress.kyles));
  } else {
    _toast(std::string(line));
  }
  _sfx("buy");
  _buzz(25);
  _save_game();
}

void Game::_buy_rank() {
  if (!run.day.daily.empty() || run.progress.kyle_rank >= 4) return;
  const double price = _rank_price(run);
  if (run.progress.cash < price) return;
  run.progress.cash -= price;
  run.progress.kyle_rank += 1;
  _toast(std::string(content::KYLE_RANKS[size_t(run.progress.kyle_rank)].msg));
  _sfx("found");
  _buzz(60);
  for (CrewMember& k : run.job.crew) {
    k.bubble = "new hat!";
    k.bubble_t = 2.0;
  }
  _save_game();
}

void Game::_buy_bribe() {
  if (!run.day.daily.empty()) return;
  const double price = _bribe_price(run);
  if (run.progress.cash < price) return;
  run.progress.cash -= price;
  run.progress.bribes += 1;
  _toast(std::string(content::BRIBE_LINES[size_t((run.progress.bribes - 1) % 4)]));
  _sfx("cash");
  _buzz(25);
  bg_dirty = true;  // the clouds smile once bribed
  _save_game();
}
