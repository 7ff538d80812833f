// Money: what snow is worth, the combo and storm factors, every price and the
// removal-rate meters.
#pragma once

#include <string>

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

double _pay(const Run& run);
// Adds money (or takes it, when negative) and keeps the cash a finite amount
// of at least 0, so that no fine or price can ever meet an infinite sum.
void _earn(Run& run, double amount);
double _combo_mult(const Run& run);
double _storm(const Run& run);
double _tool_rate(int idx);
double _tool_price(const Run& run);
double _repair_price(const Run& run);
double _kyle_price(const Run& run);
double _bribe_price(const Run& run);
double _rank_price(const Run& run);
double _kyle_dps(const Run& run);
double _call_tip(const Run& run);
double _pct(const Run& run, double units);
void _update_rates(Run& run, double delta);

// top: the outermost input, which a daily run's hand limits count.
void _buy_tool(Run& run, World& w, bool top);
void _repair(Run& run, World& w, bool free);
void _buy_kyle(Run& run, World& w);
void _buy_rank(Run& run, World& w);
void _buy_bribe(Run& run, World& w);

}  // namespace game
