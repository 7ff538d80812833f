// Fuzz target: the answer to a sent feedback message, shown in the panel's
// status line.
#include "fuzz/fuzz_game.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzing::check;
  if (size == 0) return 0;
  fuzzing::FuzzGame& f = fuzzing::next_input();
  Game& g = f.game;
  g._open_feedback();
  g.feedback_ui.fb_text->set_text("The Kyles keep catching fire");
  g._send_feedback();
  check(g.feedback_ui.fb_send->disabled(), "SEND waits for the reply");
  g._on_feedback_sent(fuzzing::reply_of(data, size));
  check(!g.feedback_ui.fb_send->disabled(), "SEND is enabled again once the reply is in");
  check(fuzzing::is_clean(g.feedback_ui.fb_status->text()), "the status is fit to show");
  g._close_feedback();
  return 0;
}
