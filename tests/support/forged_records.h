// Records of daily runs that no honest game makes, for the tests that check the
// score service refuses them or stays up under them.
#pragma once

#include <string>

#include "game/replay.h"

namespace forged {

// A run whose every frame sweeps the whole mountain in as many rows as a record
// may carry inputs, played without a hand's limits as a forger's own client
// would; its record ends where that run cleared, and time is when.
BotDaily sweeping_run(const std::string& date, double frame_s = 1.0 / 60.0);

// One frame holding `strokes` strokes, then the end: small packed, huge unpacked.
std::string packed_frame(const std::string& date, int strokes);

// The costliest record a run may hold: frames of `frame_s` (4 ms, the shortest,
// by default), each with as many strokes as a record may carry, back and forth
// over the middle of the mountain, over `seconds` of game time.
std::string costliest(const std::string& date, double seconds, double frame_s = 0.004);

// Frames of 4 ms with no input at all, over `seconds` of game time: a replay of
// it is as long as the game's clock runs, and its record packs to almost nothing.
std::string idle(const std::string& date, double seconds);

// A record unpacked, changed and packed again: cut before its end (an end put
// back), or with a frame after its end.
std::string cut_before_the_clear(const std::string& record);
std::string padded_after_the_end(const std::string& record);

}  // namespace forged
