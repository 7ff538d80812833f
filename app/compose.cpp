// The frame composition shared by the window and the benchmarks.
#include "app/compose.h"

#include "game/game.h"
#include "platform/cairo/cairo_canvas.h"
#include "platform/cairo/draw_list.h"

namespace app {

void compose_frame(Game& game, cairo_surface_t* target) {
  // Drawn in bands on the drawing threads where there are any.
  platform::draw_frame(target, [&game](platform::Canvas& canvas) { game.render(canvas); });
  cairo_surface_flush(target);
}

}  // namespace app
