// Scrubbing: presses and strokes cut into digs, the removal of a disc of snow with its pay
// and fines, and the check that finds buried items.
#pragma once

#include <optional>
#include <string>

#include "sim/effects.h"
#include "sim/run.h"

namespace game {

// A press and a motion once the interface has let them through to the snow.
// A finished job or a call in progress freezes the snow: it takes no press or stroke.
bool _frozen(const Run& run);
// A press and a motion once the shell has let them through to the snow (and recorded them).
void _scrub_press(Run& run, World& w, Vec2 p);
void _scrub_motion(Run& run, World& w, Vec2 p);
Vec2 _brush_from(const Run& run, const World& w, Vec2 p);
Vec2 _stroke(Run& run, World& w, Vec2 a, Vec2 b);
void _dig(Run& run, World& w, Vec2 p);
int64_t _clear_circle(Run& run, World& w, Vec2 c, double r, int amount, bool once_per_frame);
void _check_items(Run& run, World& w);

}  // namespace game
