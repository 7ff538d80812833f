// One frame of the game composed into an image surface of device pixels:
// what the window shows, what the benchmarks time.
#pragma once

#include <cairo.h>

namespace game {
class Game;
}  // namespace game
using game::Game;

namespace app {

// Draws the game's frame into target (an ARGB32 or RGB24 image surface of
// the viewport's size at the game's pixel scale).
void compose_frame(Game& game, cairo_surface_t* target);

}  // namespace app
