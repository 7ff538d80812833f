// The record of a daily run, as the shell writes it and the replay reads it: from the start
// of a daily run to its clear, every frame's duration and every input the run acts on (scrub
// presses, motions and releases in scene coordinates, the bot's strokes, presses of controls
// by the order the controls were made in, call answers and repairs), each number as the
// difference from the one before, the whole compressed with zstd.
//
// Record, uncompressed: "QMR", format version, flags (1: touch mode), the date's length and
// text, then one tag byte per event (the event's kind in the low four bits; bit 7 set for
// inputs made inside a frame, which a replay feeds where the bot acts) followed by its
// numbers as LEB128 varints, signed ones zigzagged:
//   frame    the duration in microseconds, less the previous duration
//   press, motion     the point in quarter pixels, less the previous point
//   release, answer, decline, repair-or-buy-tool    nothing
//   stroke   its start less the previous point, its end less its start
//   control  the control's number
//   end      closes the record
#pragma once

#include <cstdint>
#include <string>

namespace game {

enum RecEvent : uint8_t {
  REC_FRAME = 0,
  REC_PRESS = 1,
  REC_MOTION = 2,
  REC_RELEASE = 3,
  REC_STROKE = 4,
  REC_CONTROL = 5,
  REC_ANSWER = 6,
  REC_DECLINE = 7,
  REC_BUY_TOOL = 8,  // the other purchases do nothing during a daily run
  REC_END = 15,
};
inline constexpr uint8_t REC_IN_FRAME = 0x80;
inline constexpr uint8_t REC_FORMAT_VERSION = 1;
inline constexpr uint8_t REC_FLAG_TOUCH = 1;
// Points and durations are rounded to what the record holds before the game uses them, so
// a replay of the record computes exactly what the run computed.
inline constexpr int REC_POINT_STEPS = 4;          // a recorded point is a whole quarter pixel
inline constexpr int64_t REC_MIN_FRAME_US = 4000;  // 250 frames a second at most
inline constexpr int64_t REC_MAX_FRAME_US = 250000;
inline constexpr int REC_MOVES_PER_FRAME = 2;       // more motions in one frame are merged
inline constexpr double REC_POINT_LIMIT = 65536.0;  // px either way; a pointer is never further out
inline constexpr int64_t REC_STEP_LIMIT = int64_t(REC_POINT_LIMIT) * REC_POINT_STEPS;
inline constexpr int64_t REC_FIRST_FRAME_US = 16667;  // what the first frame is told against

// A point's coordinate in the record's steps, and back.
int64_t rec_to_steps(double v);
double rec_from_steps(int64_t q);
void record_put_varint(std::string& out, uint64_t v);

}  // namespace game
