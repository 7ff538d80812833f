// Fuzz target: the score service's answer to a board fetch, daily or globe
// board (bit 3 of the first byte), drawn into the leaderboard panel's rows.
#include "fuzz/fuzz_game.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzing::check;
  if (size == 0) return 0;
  fuzzing::FuzzGame& f = fuzzing::next_input();
  Game& g = f.game;
  g.lb_board = (data[0] & 8) ? Board::Globe : Board::Daily;
  g._on_board(fuzzing::reply_of(data, size));
  const auto& rows = g.board_ui.lb_rows->children();
  // Ten places, the player's own row and the count row at most.
  check(!rows.empty() && rows.size() <= 12, "between one and twelve rows");
  for (const auto& w : rows) {
    const auto* label = dynamic_cast<const ui::Label*>(w.get());
    check(label != nullptr, "every row is a label");
    check(fuzzing::is_clean(label->text()), "rows are fit to show");
    check(label->text().size() < 400, "rows are short");
  }
  return 0;
}
