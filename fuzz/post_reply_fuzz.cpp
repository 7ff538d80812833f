// Fuzz target: the score service's answer to a posted time, in the self-test
// (bit 3 of the first byte), which prints it, or in play, with the board open
// (bit 4) or not.
#include "fuzz/fuzz_game.h"
#include "platform/core/clean_text.h"
#include "ui/ui.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using fuzzing::check;
  if (size == 0) return 0;
  fuzzing::FuzzGame& f = fuzzing::next_input();
  Game& g = f.game;
  g.selftest = (data[0] & 8) != 0;
  if (data[0] & 16) {
    g.board_ui.lb_layer->show();
  } else {
    g.board_ui.lb_layer->hide();
  }
  const platform::HttpResponse reply = fuzzing::reply_of(data, size);
  g._on_score_posted(reply);
  const auto& console = f.tp.console;
  if (g.selftest) {
    check(console.lines.size() == 1, "one POSTED line");
    const std::string head = "POSTED " + std::to_string(reply.status) + " ";
    const std::string& line = console.lines[0];
    check(line.rfind(head, 0) == 0, "the line starts with the status");
    const std::string body = line.substr(head.size());
    check(fuzzing::is_clean(body), "the body is printed cleaned");
    check(platform::clean_text(body, {.max_chars = 200}) == body, "at most 200 characters");
    check(console.exit_requested && console.exit_status == (reply.status == 200 ? 0 : 1),
          "the exit status follows the reply's");
  } else {
    check(console.lines.empty() && !console.exit_requested, "play prints nothing and goes on");
  }
  g.selftest = false;
  return 0;
}
