// The snow grid of a job: its seeded generation and the position helpers over it.
#pragma once

#include <optional>

#include "sim/run.h"

namespace game {

void _generate(Run& run);
void _build_grid(Run& run);
void _place_decorations(Run& run);
void _place_items(Run& run);
void _make_trip_ups(Run& run);
void _patch(Run& run, Vec2 c, double rad, SnowKind k);
bool _rect_in_mountain(const Run& run, const Rect& r);
double _surface_at(const Run& run, double x);
Vec2 _cell_pos(int i);
int _find_cell(Run& run, bool want_snow, std::optional<Vec2> near = std::nullopt,
               double spread = 160.0, int tries = 40);

// Whether a cell beside i (not across a corner) holds snow.
bool _has_snow_neighbor(const Run& run, int i);

}  // namespace game
