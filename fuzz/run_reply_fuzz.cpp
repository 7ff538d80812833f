// Fuzz target: the score service's answer to a kept run's fetch (GET /api/run), for a daily
// board of 2025-01-03: watched only when it holds a record of that date that plays, and then
// played for a few frames at 8x and left, back to the game as it was.
#include "fuzz/fuzz_game.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzing::check;
  if (size == 0) return 0;
  fuzzing::FuzzGame& f = fuzzing::next_input();
  Game& g = f.game;
  g._on_run(fuzzing::reply_of(data, size), "daily:2025-01-03", 1 + (data[0] >> 4));
  if (g.watching()) {
    check(g.run.day.daily == "2025-01-03", "a watched run is of the board's date");
    check(fuzzing::is_clean(g.watch_name), "a watched run's name is fit to show");
    check(g.watch_name.size() < 200, "a watched run's name is short");
    g._set_watch_speed(8.0);
    f.frames(20);
    g._leave_watch();
  }
  check(!g.watching() && g.run.day.daily.empty(), "the game is the player's own again");
  check(g.world.frames == &g.plat.frame_counter, "the world counts the platform's frames");
  return 0;
}
