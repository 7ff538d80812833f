// One frame of the game composed into an image surface of device pixels:
// what the window shows, what the benchmarks time.
#pragma once

#include <cairo.h>

class Game;

namespace platform {

// Draws the game's frame into target (an ARGB32 or RGB24 image surface);
// px_scale is the target's device pixels per logical pixel.
void compose_frame(Game& game, cairo_surface_t* target, double px_scale);

}  // namespace platform
