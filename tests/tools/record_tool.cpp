// Writes records for the end-to-end tests, in base64 on standard output:
//   record_tool bot DATE             the self-test bot's run of DATE, and its time on stderr
//   record_tool costliest DATE SECS  the costliest record the limits let through
//   record_tool packed DATE STROKES  one frame packed with strokes
//   record_tool idle DATE SECS       frames with no input, for as long as that
//   record_tool sweep DATE [FRAME_S] a run sweeping everything every frame, played without
//                                    a hand's limits, and its time on stderr
//   record_tool cut|padded DATE      the bot's run cut before its clear, or padded after its end
//   record_tool bots DATE FIRST N    N honest runs of the self-test bot, each on a
//                                    device of another frame rate (FIRST + i
//                                    microseconds a frame): one line each, its
//                                    time in tenths and its record
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "game/replay.h"
#include "platform/record/record.h"
#include "tests/support/forged_records.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr,
                 "usage: record_tool bot|bots|costliest|idle|packed|sweep|cut|padded DATE [N]\n");
    return 2;
  }
  const std::string what = argv[1], date = argv[2];
  if (what == "bots" && argc > 4) {
    const int first = std::atoi(argv[3]), count = std::atoi(argv[4]);
    for (int i = 0; i < count; ++i) {
      const BotDaily run = play_bot_daily(date, double(first + i) / 1e6);
      if (run.time <= 0.0) continue;
      std::printf("%lld %s\n", (long long)std::llround(run.time * 10.0),
                  platform::base64_encode(run.record).c_str());
    }
    return 0;
  }
  const double n = argc > 3 ? std::atof(argv[3]) : 0.0;
  std::string record;
  if (what == "bot") {
    const BotDaily run = play_bot_daily(date);
    record = run.record;
    std::fprintf(stderr, "%.1f\n", run.time);
  } else if (what == "costliest") {
    record = forged::costliest(date, n);
  } else if (what == "sweep") {
    const BotDaily run = forged::sweeping_run(date, n > 0.0 ? n : 1.0 / 60.0);
    record = run.record;
    std::fprintf(stderr, "%.1f\n", run.time);
  } else if (what == "cut" || what == "padded") {
    const BotDaily run = play_bot_daily(date);
    record = what == "cut" ? forged::cut_before_the_clear(run.record)
                           : forged::padded_after_the_end(run.record);
    std::fprintf(stderr, "%.1f\n", run.time);
  } else if (what == "idle") {
    record = forged::idle(date, n);
  } else if (what == "packed") {
    record = forged::packed_frame(date, int(n));
  } else {
    return 2;
  }
  std::fputs(platform::base64_encode(record).c_str(), stdout);
  return 0;
}
