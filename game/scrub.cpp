// Scrubbing: the pointer handlers, strokes cut into digs, clearing circles of snow with pay and fines, and finding buried items.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_on_press(Vec2) {}
void Game::_on_release(Vec2) {}
void Game::_on_motion(Vec2) {}
Vec2 Game::_brush_from(Vec2 p) const { return p; }
void Game::_stroke(Vec2, Vec2) {}
void Game::_dig(Vec2) {}
int Game::_clear_circle(Vec2, double, int, bool, bool) { return 0; }
void Game::_check_items() {}
