// Fuzz target: the score service's answer to a board fetch, daily or globe board (bit 3 of
// the first byte; bit 4 makes a daily board yesterday's, whose rows carry WATCH), drawn into
// the leaderboard panel's rows, and a daily board's histogram and line under them.
#include "fuzz/fuzz_game.h"
#include "ui/ui.h"

namespace {

// A row's text: the row itself, or the label of a row with a WATCH button.
const ui::Label* row_label(const ui::Widget* w) {
  if (const auto* label = dynamic_cast<const ui::Label*>(w)) return label;
  if (w->children().empty()) return nullptr;
  return dynamic_cast<const ui::Label*>(w->children().front().get());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzing::check;
  if (size == 0) return 0;
  fuzzing::FuzzGame& f = fuzzing::next_input();
  Game& g = f.game;
  g.lb_board = (data[0] & 8) ? Board::Globe : (data[0] & 16) ? Board::Yesterday : Board::Daily;
  g._on_board(fuzzing::reply_of(data, size));
  const auto& rows = g.board_ui.lb_rows->children();
  // Ten places, the player's own row and the count row at most.
  check(!rows.empty() && rows.size() <= 12, "between one and twelve rows");
  for (const auto& w : rows) {
    const ui::Label* label = row_label(w.get());
    check(label != nullptr, "every row has its text");
    check(fuzzing::is_clean(label->text()), "rows are fit to show");
    check(label->text().size() < 400, "rows are short");
  }
  // The histogram and the line of where the player stands, or nothing.
  const auto& stand = g.board_ui.lb_stand->children();
  check(stand.size() <= 2, "one histogram and one line at most");
  check(stand.empty() || g.lb_board != Board::Globe, "only a daily board has a histogram");
  return 0;
}
