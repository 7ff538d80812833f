// The floor bot: a daily run played at the limits of a hand, to tell how fast
// any record could clear a date. It acts inside each frame, as the self-test
// bot does, and its run is recorded like any other, so its record replays.
#include <algorithm>
#include <cmath>
#include <memory>

#include "game/game.h"
#include "game/replay.h"
#include "platform/core/null_services.h"
#include "sim/tools.h"

namespace {

// Sweeps the mountain in rows a brush apart, from the top down and back to the top,
// each row only as wide as the snow in its band, turning at its ends.
class Sweeper {
 public:
  explicit Sweeper(Game& g) : g_(g), pos_{0.0, game::PLAY_TOP} {}

  void act() {
    if (g_.run.job.job_done || g_.run.progress.on_call > 0.0) return;
    if (g_.run.progress.tool_hp <= 0.0) g_._buy_tool();
    // A call stops the job's clock and pays a tip; the brush rests meanwhile.
    if (g_.run.progress.ringing > 0.0) {
      g_._answer_call();
      return;
    }
    for (int legs = 0;
         legs < 64 && std::min(g_.run.day.hand.hand_path, g_.run.day.hand.hand_frame_path) > 0.5;
         ++legs) {
      if (!target_ && !next_row()) return;
      const Vec2 end = g_._stroke(pos_, *target_);
      pos_ = end;
      if ((end - *target_).length() < 0.5) target_.reset();
    }
  }

 private:
  // The snow's extent in the band of rows a brush high around y, or none.
  bool band_span(double y, double r, double& x0, double& x1) const {
    const int gy0 = std::max(int((y - r) / game::CELL), 0);
    const int gy1 = std::min(int((y + r) / game::CELL), game::GH - 1);
    int lo = game::GW, hi = -1;
    for (int gy = gy0; gy <= gy1; ++gy)
      for (int gx = 0; gx < game::GW; ++gx)
        if (g_.run.job.grid.snow[size_t(gy * game::GW + gx)] > 0) {
          lo = std::min(lo, gx);
          hi = std::max(hi, gx);
        }
    if (hi < 0) return false;
    x0 = lo * game::CELL;
    x1 = (hi + 1) * game::CELL;
    return true;
  }

  bool next_row() {
    const double r = _radius(g_.run);
    const double step = std::max(1.4 * r, 4.0);
    for (int tries = 0; tries < 2 * int(game::PLAY_BOTTOM / step) + 2; ++tries) {
      row_y_ += step;
      if (row_y_ > game::PLAY_BOTTOM) row_y_ = g_.run.job.grid.top_y + 0.5 * r;
      double x0 = 0.0, x1 = 0.0;
      if (!band_span(row_y_, 0.7 * r, x0, x1)) continue;
      // Into the row at its nearer end, then along it.
      const bool rightward = std::abs(pos_.x - x0) <= std::abs(pos_.x - x1);
      const Vec2 start{rightward ? x0 : x1, row_y_};
      const Vec2 end{rightward ? x1 : x0, row_y_};
      const Vec2 there = g_._stroke(pos_, start);
      pos_ = there;
      target_ = (there - start).length() < 0.5 ? end : start;
      return true;
    }
    return false;
  }

  Game& g_;
  Vec2 pos_;
  double row_y_ = 0.0;
  std::optional<Vec2> target_;
};

}  // namespace

BotDaily play_floor_daily(const std::string& date, double frame_s) {
  platform::NullPlatform np(date);
  platform::Platform plat = np.platform();
  auto game = std::make_unique<Game>(plat);
  Game& g = *game;
  g.startup({"--fresh", "--daily-date=" + date});
  Sweeper sweeper(g);
  g.frame_inputs = [&sweeper] { sweeper.act(); };
  const uint64_t most = uint64_t(1800.0 / frame_s);
  while (g.daily_clear_time < 0.0 && !g.run.day.daily.empty() && np.frames < most) {
    g.process(frame_s);
    ++np.frames;
  }
  BotDaily out;
  out.record = g.daily_record;
  out.time = g.daily_clear_time;
  out.hand_inputs = g.run.day.hand.hand_inputs;
  out.hand_limited = g.run.day.hand.hand_limited;
  return out;
}
