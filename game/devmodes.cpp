// The developer modes: the self-playing bot and the screenshot script.
#include <algorithm>

#include "game/game.h"
#include "platform/core/strfmt.h"

void Game::_bot(double) {}
void Game::_shot_step(double) {
  shot_frame += 1;
  if (shot_frame == 90) capture_path = shot_path;
}
