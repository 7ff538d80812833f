// Records no honest game makes; see forged_records.h.
#include "tests/support/forged_records.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "game/game.h"
#include "game/replay.h"
#include "platform/core/null_services.h"
#include "platform/record/record.h"

namespace forged {

namespace {

std::string header(const std::string& date) {
  std::string raw = "QMR";
  raw += char(1);  // format version
  raw += char(0);  // flags
  raw += char(date.size());
  raw += date;
  return raw;
}

// Large records pack quickly at a low level; the service unpacks any level.
std::string pack_fast(const std::string& raw) {
  return platform::zstd_compress(raw, 3).value_or(std::string());
}

void put_frame(std::string& raw, int64_t us_change) {
  raw += char(game::REC_FRAME);
  record_put_signed(raw, us_change);
}

void put_stroke(std::string& raw, int64_t dx0, int64_t dy0, int64_t dx1, int64_t dy1) {
  raw += char(game::REC_STROKE | game::REC_IN_FRAME);
  for (int64_t v : {dx0, dy0, dx1, dy1}) record_put_signed(raw, v * game::REC_POINT_STEPS);
}

}  // namespace

BotDaily sweeping_run(const std::string& date, double frame_s) {
  platform::NullPlatform np(date);
  platform::Platform plat = np.platform();
  auto game = std::make_unique<Game>(plat);
  Game& g = *game;
  g.startup({"--fresh", "--daily-date=" + date});
  g.run.hand_limits_off = true;
  // As many rows a frame as a record may carry inputs, evenly over the mountain.
  const int rows = std::min(int(REC_MAX_EVENTS_PER_SECOND * frame_s) - 1, REC_MAX_EVENTS_PER_FRAME);
  const double gap = (game::PLAY_BOTTOM - game::PLAY_TOP) / std::max(rows - 1, 1);
  g.frame_inputs = [&g, rows, gap] {
    if (g.run.job.job_done || g.run.progress.on_call > 0.0) return;
    for (int k = 0; k < rows; ++k) {
      const double y = game::PLAY_TOP + gap * k;
      g._stroke({k % 2 ? 720.0 : 0.0, y}, {k % 2 ? 0.0 : 720.0, y});
    }
  };
  while (g.daily_clear_time < 0.0 && double(np.frames) * frame_s < 600.0) {
    g.process(frame_s);
    ++np.frames;
  }
  BotDaily out;
  out.record = g.daily_record;
  out.time = g.daily_clear_time;
  return out;
}

std::string packed_frame(const std::string& date, int strokes) {
  std::string raw = header(date);
  put_frame(raw, 0);
  put_stroke(raw, 360, 700, 0, 0);
  for (int i = 1; i < strokes; ++i) put_stroke(raw, 0, 0, 0, 0);
  put_frame(raw, 0);
  raw += char(game::REC_END);
  return pack_fast(raw);
}

std::string costliest(const std::string& date, double seconds, double frame_s) {
  std::string raw = header(date);
  const int64_t us = std::llround(frame_s * 1e6);
  const int frames = int(seconds / frame_s);
  // The frame and its strokes: as many inputs a second as a record may hold, and no more
  // in one frame than it may hold; each stroke digs once at least.
  const int strokes =
      std::min(int(REC_MAX_EVENTS_PER_SECOND * frame_s) - 1, REC_MAX_EVENTS_PER_FRAME);
  put_frame(raw, us - 16667);
  put_stroke(raw, 360, 700, 0, 0);
  for (int k = 0; k < frames; ++k) {
    if (k > 0) put_frame(raw, 0);
    for (int s = 1; s < strokes; ++s) put_stroke(raw, 0, 0, (s % 2) ? 40 : -40, 0);
    put_stroke(raw, 0, 0, 0, 0);
  }
  raw += char(game::REC_END);
  return pack_fast(raw);
}

std::string idle(const std::string& date, double seconds) {
  std::string raw = header(date);
  put_frame(raw, 4000 - 16667);
  for (int k = 1; k < int(seconds / 0.004); ++k) put_frame(raw, 0);
  raw += char(game::REC_END);
  return pack_fast(raw);
}

std::string cut_before_the_clear(const std::string& record) {
  std::string raw = unpack_record(record).value_or("");
  raw.resize(raw.size() / 2);
  // Cut where a frame begins, so the rest reads as a record that ends early.
  while (!raw.empty() && uint8_t(raw.back()) != game::REC_FRAME) raw.pop_back();
  if (!raw.empty()) raw.pop_back();
  raw += char(game::REC_END);
  return pack_record(raw);
}

std::string padded_after_the_end(const std::string& record) {
  std::string raw = unpack_record(record).value_or("");
  put_frame(raw, 0);
  raw += char(game::REC_END);
  return pack_record(raw);
}

}  // namespace forged
