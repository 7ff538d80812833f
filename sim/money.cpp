// Money: what snow is worth, the combo and storm factors, every price and the
// removal-rate meters.
#include "sim/money.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <string_view>

#include "platform/core/strfmt.h"
#include "sim/crew.h"
#include "sim/hand.h"
#include "sim/jobs.h"

namespace game {

using platform::strfmt;

namespace {

constexpr double INF = std::numeric_limits<double>::infinity();

// Rank prices and the value of snow grow with the globe; tool, Kyle and bribe
// prices do not, so later globes make those cheaper relative to earnings.
double globe_factor(int globe) {
  return 1.0 + 0.6 * globe;
}

}  // namespace

double _pay(const Run& run) {
  return _job(run).pay * globe_factor(run.career.globe);
}

void _earn(Run& run, double amount) {
  // The cash stops at the largest finite amount: infinite cash less a fine
  // would be no number at all. An amount that is no number changes nothing.
  const double sum = run.progress.cash + amount;
  if (!std::isnan(sum))
    run.progress.cash = std::clamp(sum, 0.0, std::numeric_limits<double>::max());
}

double _combo_mult(const Run& run) {
  return 1.0 + std::min(std::floor(run.job.combo / 4.0) * 0.5, 2.0);
}

double _storm(const Run& run) {
  return std::min(1.0 + run.job.job_time / 200.0, 2.0);
}

double _tool_rate(int idx) {
  const content::ToolSpec& t = content::TOOLS[size_t(std::clamp(idx, 0, 8))];
  return t.power * t.radius * t.radius;
}

double _tool_price(const Run& run) {
  if (run.progress.tool_idx >= 8) return INF;
  return content::TOOLS[size_t(run.progress.tool_idx + 1)].price;
}

double _repair_price(const Run& run) {
  const double base = content::TOOLS[size_t(std::clamp(run.progress.tool_idx, 0, 8))].price;
  return std::max(base * 0.2 / (1.0 + 0.35 * run.progress.tool_idx), 3.0);
}

double _kyle_price(const Run& run) {
  return 20.0 * std::pow(1.6, run.progress.kyles);
}

double _bribe_price(const Run& run) {
  return 60.0 * std::pow(2.5, run.progress.bribes);
}

double _rank_price(const Run& run) {
  if (run.progress.kyle_rank >= 4) return INF;
  return content::KYLE_RANKS[size_t(std::max(run.progress.kyle_rank, 0) + 1)].price *
         globe_factor(run.career.globe);
}

// One Kyle's dig per second over a disc of its tool, never more than a full
// cell each, discounted for the walking between digs.
double _kyle_dps(const Run& run) {
  const double r = content::TOOLS[size_t(_kyle_tool(run))].radius / CELL;
  const double per_cell = std::min(_kyle_amount(run), run.job.grid.depth);
  return std::numbers::pi * r * r * per_cell * _pay(run) / run.job.grid.depth * 0.8;
}

double _call_tip(const Run& run) {
  return double(run.job.grid.mountain.size()) * _pay(run) * 0.02;
}

double _pct(const Run& run, double units) {
  return 100.0 * units / (double(run.job.grid.snow_total) * DONE_AT);
}

void _update_rates(Run& run, double delta) {
  // The digs between this frame and the next are sized by this frame's
  // duration, and this is the one step of the game that sees it every frame
  // while a job runs.
  run.carry.frame_delta = delta;
  run.carry.rate_t += delta;
  if (run.carry.rate_t < 0.5) return;
  constexpr double k = 0.4;
  run.carry.r_you += (run.carry.u_you / run.carry.rate_t - run.carry.r_you) * k;
  run.carry.r_kyle += (run.carry.u_kyle / run.carry.rate_t - run.carry.r_kyle) * k;
  run.carry.r_add += (run.carry.u_add / run.carry.rate_t - run.carry.r_add) * k;
  run.carry.u_you = run.carry.u_kyle = run.carry.u_add = 0;
  run.carry.rate_t = 0.0;
}

void _buy_tool(Run& run, World& w, bool top) {
  if (run.progress.tool_hp <= 0.0 && run.progress.tool_idx > 0) {
    // A broken tool can only be mended, also during a daily run.
    const double price = _repair_price(run);
    if (run.progress.cash < price) return;
    if (top && _hand_bound(run) && !_hand_take_control(run)) return;
    run.progress.cash -= price;
    _repair(run, w, false);
    w.fx.save();
    return;
  }
  if (!run.day.daily.empty() || run.progress.tool_idx >= 8) return;
  const content::ToolSpec& next = content::TOOLS[size_t(run.progress.tool_idx + 1)];
  if (run.progress.cash < next.price) return;
  run.progress.cash -= next.price;
  run.progress.tool_idx += 1;
  run.progress.tool_hp = 1.0;
  w.fx.tool_fx();
  w.fx.toast(std::string(next.flavor));
  w.fx.sound("buy");
  w.fx.buzz(25);
  w.fx.save();
}

void _repair(Run& run, World& w, bool free) {
  run.progress.tool_hp = 1.0;
  run.progress.broken_t = 0.0;
  w.fx.tool_fx();
  w.fx.toast(free ? std::string(content::REPAIR_LINE) : "Repaired! Like new. Probably.");
  w.fx.sound("buy");
}

void _buy_kyle(Run& run, World& w) {
  if (!run.day.daily.empty() || run.progress.kyles >= MAX_KYLES) return;
  const double price = _kyle_price(run);
  if (run.progress.cash < price) return;
  run.progress.cash -= price;
  run.progress.kyles += 1;
  const std::string_view line = content::KYLE_LINES[size_t(std::min(run.progress.kyles - 1, 4))];
  if (line.find("%d") != std::string_view::npos) {
    w.fx.toast(platform::strfmt(line.data(), run.progress.kyles));
  } else {
    w.fx.toast(std::string(line));
  }
  w.fx.sound("buy");
  w.fx.buzz(25);
  w.fx.save();
}

void _buy_rank(Run& run, World& w) {
  if (!run.day.daily.empty() || run.progress.kyle_rank >= 4) return;
  const double price = _rank_price(run);
  if (run.progress.cash < price) return;
  run.progress.cash -= price;
  run.progress.kyle_rank += 1;
  w.fx.toast(std::string(content::KYLE_RANKS[size_t(run.progress.kyle_rank)].msg));
  w.fx.sound("found");
  w.fx.buzz(60);
  for (CrewMember& k : run.job.crew) {
    k.bubble = "new hat!";
    k.bubble_t = 2.0;
  }
  w.fx.save();
}

void _buy_bribe(Run& run, World& w) {
  if (!run.day.daily.empty()) return;
  const double price = _bribe_price(run);
  if (run.progress.cash < price) return;
  run.progress.cash -= price;
  run.progress.bribes += 1;
  w.fx.toast(std::string(content::BRIBE_LINES[size_t((run.progress.bribes - 1) % 4)]));
  w.fx.sound("cash");
  w.fx.buzz(25);
  w.fx.redraw();  // the clouds smile once bribed
  w.fx.save();
}

}  // namespace game
