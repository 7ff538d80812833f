// Fuzz target: the answer to the start-up's question for the latest version,
// in play or in the self-test (bit 3 of the first byte), which prints it.
#include "fuzz/fuzz_game.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzing::check;
  if (size == 0) return 0;
  fuzzing::FuzzGame& f = fuzzing::next_input();
  Game& g = f.game;
  g.selftest = (data[0] & 8) != 0;
  g.hud_ui.upd_row->hide();
  g.upd_url.clear();
  g._on_update_info(fuzzing::reply_of(data, size));
  if (g.hud_ui.upd_row->visible()) {
    check(g.upd_url.rfind(Game::DOWNLOAD_PREFIX, 0) == 0, "only a trusted address is offered");
    check(fuzzing::is_clean(g.upd_url) && g.upd_url.find(' ') == std::string::npos,
          "the address has no spaces or controls");
    check(fuzzing::is_clean(g.feedback_ui.upd_btn->text()), "the caption is fit to show");
    check(g.feedback_ui.upd_btn->text().size() < 400, "the caption is short");
  }
  for (const auto& line : f.tp.console.lines) check(fuzzing::is_clean(line), "clean lines");
  check(f.tp.device.opened.empty(), "nothing opens before the player presses");
  g.selftest = false;
  return 0;
}
