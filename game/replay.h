// The self-test bot and the floor bot playing a daily run headless, for the tools and tests
// that need genuine records; replaying one is the simulation's (sim/replay.h).
#pragma once

#include <cstdint>
#include <string>

#include "replay/replay.h"

// The self-test bot's daily run of `date`, played headless: its record and
// clearing time (time < 0 when it did not clear).
struct BotDaily {
  std::string record;
  double time = -1.0;
  uint64_t hand_inputs = 0;   // inputs the hand limits looked at
  uint64_t hand_limited = 0;  // ... and cut short or dropped
};
// `frame_s` is the length of its frames: the bot on a device of another frame rate.
BotDaily play_bot_daily(const std::string& date, double frame_s = 1.0 / 60.0);

// A bot that plays the daily run of `date` at the limits of a hand, in frames of
// `frame_s` seconds: it sweeps the snow that is left, row by row, spending all
// the brush travel the run allows every frame, mends its tool and answers the
// phone. Its time is about the fastest any record can clear that date in.
BotDaily play_floor_daily(const std::string& date, double frame_s);
