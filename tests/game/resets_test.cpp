// What each fresh start renews, pinned: a game whose every field of a job, a
// run and a daily run's slate has been pushed off its start value, then given a
// job start, a run reset or a daily start, holds what a fresh game holds after
// the same start. A field that a start forgets to renew shows up by name.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/test_platform.h"

namespace {

using testsupport::TestGame;

// The fields a job start renews.
#define JOB_FIELDS(X)                                                               \
  X(run.job.job_done)                                                               \
  X(run.job.call_idx)                                                               \
  X(run.job.call_timer) X(run.job.job_time) X(run.job.stress) X(run.job.aval_cd)    \
      X(run.job.aval_warn) X(run.job.dave_timer) X(run.job.combo) X(run.job.frenzy) \
          X(run.job.drop_timer) X(run.job.yellow_count)
// ... and those a run reset renews besides.
#define RUN_FIELDS(X)                                                                             \
  X(run.progress.kyle_rate)                                                                       \
  X(run.progress.kyle_earned)                                                                     \
  X(run.progress.kyle_time) X(run.progress.tool_hp) X(run.progress.broken_t) X(run.progress.heat) \
      X(run.progress.sun_cool) X(run.progress.dragon_work) X(run.progress.dragon_break)           \
          X(run.progress.weather_cd) X(run.progress.ringing) X(run.progress.on_call)              \
              X(run.progress.declines) X(run.progress.ever_scrubbed) X(toast_time)
// ... and those a daily run starts from besides, whatever the game did before it.
#define DAILY_FIELDS(X)                                                                          \
  X(run.carry.globe_shake_delay)                                                                 \
  X(run.carry.item_timer)                                                                        \
  X(run.carry.fall_accum) X(run.carry.kyle_accum) X(run.carry.fire_count) X(run.carry.yellow_cd) \
      X(run.carry.gold_cd) X(run.carry.lift_t) X(run.carry.blow_t) X(run.carry.blow_acc)         \
          X(run.carry.dryer_t) X(run.carry.player_dug) X(run.carry.dug_this_frame)               \
              X(run.carry.yellow_units) X(run.carry.gold_units) X(run.carry.ice_units)           \
                  X(run.carry.u_you) X(run.carry.u_kyle) X(run.carry.u_add) X(run.carry.r_you)   \
                      X(run.carry.r_kyle) X(run.carry.r_add) X(run.carry.rate_t)                 \
                          X(run.carry.weather_t) X(run.carry.ring_beep) X(run.carry.frame_delta) \
                              X(run.day.hand.hand_path) X(run.day.hand.hand_frame_path)          \
                                  X(run.day.hand.hand_presses) X(run.day.hand.hand_controls)     \
                                      X(run.day.hand.hand_inputs) X(run.day.hand.hand_limited)

// Seventeen significant digits tell different finite doubles apart, so a field that is off by the
// last bit still prints differently. The longest such number, with its sign, point and an exponent
// like e-308, takes 24 characters, so 32 is room enough.
std::string text(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.17g", v);
  return out;
}
std::string text(const Vec2& v) {
  return text(v.x) + "," + text(v.y);
}

// Moves a field off whatever value it holds. Numbers go through v * 3 + 7, so 0 becomes 7 and 1
// becomes 10; only -3.5 would map to itself, so a whole number moves. A bool needs its own branch:
// 7 and 10 both convert to true, which would leave a true flag as it was.
template <class T>
void push_off(T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = !v;
  } else {
    v = T(v * 3 + 7);
  }
}

// Each name in the list is a path from the game, such as run.job.combo, so X can paste it behind
// "g." and one list serves both the pushing here and the printing in renewed(). Fields that
// arithmetic cannot push are set by hand below the list.
void push_off_job(Game& g) {
#define X(f) push_off(g.f);
  JOB_FIELDS(X)
#undef X
  g.run.job.dave = DaveVisit{};
  g.run.job.ball = AvalancheBall{};
  g.run.job.gold_drop = GoldDrop{};
  // Three crew members, since renewed() compares the crew by its size.
  g.run.job.crew.resize(3);
}

// Pushes the job's fields first, because a run reset is held to those as well. A field added to a
// list is pushed and checked without more work; one set by hand here needs its own line in
// renewed().
void push_off_run(Game& g) {
  push_off_job(g);
#define X(f) push_off(g.f);
  RUN_FIELDS(X)
#undef X
  g.run.progress.weather = Weather::Blizzard;
  g.toast_queue = {"a toast from before"};
}

void push_off_daily(Game& g) {
  push_off_run(g);
#define X(f) push_off(g.f);
  DAILY_FIELDS(X)
#undef X
  g.run.carry.blow_dir = {0, -1};
  // One point for all three, far from where a fresh game would have its pointer, so a position
  // left over shows in the text.
  g.run.carry.finger = g.run.carry.last_pos = g.run.carry.prev_pos = {11, 1111};
  g.run.day.hand.hand_pos = Vec2{5, 5};
  g.run.carry.ring_line = "a call from before";
  std::fill(g.run.carry.hit_stamp.begin(), g.run.carry.hit_stamp.end(), 12345);
}

// Each start answers for its own fields and those of the starts before it: Daily covers Run's, and
// Run covers Job's.
enum class Start { Job, Run, Daily };

// One line per field the start renews, "name=value".
std::vector<std::string> renewed(const Game& g, Start s) {
  std::vector<std::string> out;
// #f turns the path itself into text, giving lines such as "run.job.combo=0", which is how a
// failure names its field. Flags and counters pass through double so that one text() serves them.
// X stays defined across all three lists.
#define X(f) out.push_back(#f "=" + text(double(g.f)));
  JOB_FIELDS(X)
  if (s != Start::Job) {
    RUN_FIELDS(X)
  }
  if (s == Start::Daily) {
    DAILY_FIELDS(X)
  }
#undef X
  // For these optional values only presence is compared, not what they hold.
  out.push_back("dave=" + std::to_string(g.run.job.dave.has_value()));
  out.push_back("ball=" + std::to_string(g.run.job.ball.has_value()));
  out.push_back("gold_drop=" + std::to_string(g.run.job.gold_drop.has_value()));
  out.push_back("crew=" + std::to_string(g.run.job.crew.size()));
  if (s != Start::Job) {
    out.push_back("weather=" + std::to_string(int(g.run.progress.weather)));
    out.push_back("toast_queue=" + std::to_string(g.toast_queue.size()));
  }
  if (s == Start::Daily) {
    out.push_back("blow_dir=" + text(g.run.carry.blow_dir));
    out.push_back("finger=" + text(g.run.carry.finger));
    out.push_back("last_pos=" + text(g.run.carry.last_pos));
    out.push_back("prev_pos=" + text(g.run.carry.prev_pos));
    out.push_back("hand_pos=" +
                  (g.run.day.hand.hand_pos ? text(*g.run.day.hand.hand_pos) : std::string("none")));
    out.push_back("ring_line=" + g.run.carry.ring_line);
    out.push_back("hit_stamp=" + std::to_string(std::count(g.run.carry.hit_stamp.begin(),
                                                           g.run.carry.hit_stamp.end(),
                                                           g.run.carry.hit_stamp.front())));
  }
  return out;
}

void start(Game& g, Start s) {
  switch (s) {
    case Start::Job:
      g._start_job(false);
      break;
    case Start::Run:
      g._reset_run();
      break;
    case Start::Daily:
      // A fixed date gives both games the same daily run to start.
      g.daily_force_date = "2025-01-03";
      g._start_daily();
      break;
  }
}

TEST(Resets, EveryStartRenewsWhatItMustWhateverCameBefore) {
  const struct {
    const char* what;
    Start start;
    void (*push)(Game&);
  } cases[] = {
      {"a job start", Start::Job, push_off_job},
      {"a run reset", Start::Run, push_off_run},
      {"a daily start", Start::Daily, push_off_daily},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Both games get the same seed and the same start and differ only in the push, so a line that
    // differs afterwards points to state that outlived the start.
    TestGame fresh({"--fresh", "--seed=5"});
    TestGame pushed({"--fresh", "--seed=5"});
    c.push(*pushed.game);
    start(*fresh.game, c.start);
    start(*pushed.game, c.start);
    // The expected values come from a fresh game, not from constants, so changing a start value in
    // the game needs no change here.
    const auto want = renewed(*fresh.game, c.start);
    const auto got = renewed(*pushed.game, c.start);
    // Stops before the loop if the lists differ in length, since the loop indexes both by want's
    // size.
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
  }
}

}  // namespace
