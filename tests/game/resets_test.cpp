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
#define JOB_FIELDS(X)                                                                            \
  X(job_done)                                                                                    \
  X(call_idx) X(call_timer) X(job_time) X(stress) X(aval_cd) X(aval_warn) X(dave_timer) X(combo) \
      X(frenzy) X(drop_timer) X(yellow_count)
// ... and those a run reset renews besides.
#define RUN_FIELDS(X)                                                                   \
  X(kyle_rate)                                                                          \
  X(kyle_earned) X(kyle_time) X(tool_hp) X(broken_t) X(heat) X(sun_cool) X(dragon_work) \
      X(dragon_break) X(weather_cd) X(ringing) X(on_call) X(declines) X(ever_scrubbed)  \
          X(toast_time)
// ... and those a daily run starts from besides, whatever the game did before it.
#define DAILY_FIELDS(X)                                                                          \
  X(globe_shake_delay)                                                                           \
  X(item_timer) X(fall_accum) X(kyle_accum) X(fire_count) X(yellow_cd) X(gold_cd) X(lift_t)      \
      X(blow_t) X(blow_acc) X(dryer_t) X(player_dug) X(dug_this_frame) X(yellow_units)           \
          X(gold_units) X(ice_units) X(u_you) X(u_kyle) X(u_add) X(r_you) X(r_kyle) X(r_add)     \
              X(rate_t) X(weather_t) X(ring_beep) X(frame_delta) X(hand_path) X(hand_frame_path) \
                  X(hand_presses) X(hand_controls) X(hand_inputs) X(hand_limited)

std::string text(double v) {
  char out[32];
  std::snprintf(out, sizeof out, "%.17g", v);
  return out;
}
std::string text(const Vec2& v) {
  return text(v.x) + "," + text(v.y);
}

template <class T>
void push_off(T& v) {
  if constexpr (std::is_same_v<T, bool>) {
    v = !v;
  } else {
    v = T(v * 3 + 7);
  }
}

void push_off_job(Game& g) {
#define X(f) push_off(g.f);
  JOB_FIELDS(X)
#undef X
  g.dave = DaveVisit{};
  g.ball = AvalancheBall{};
  g.gold_drop = GoldDrop{};
  g.crew.resize(3);
}

void push_off_run(Game& g) {
  push_off_job(g);
#define X(f) push_off(g.f);
  RUN_FIELDS(X)
#undef X
  g.weather = Weather::Blizzard;
  g.toast_queue = {"a toast from before"};
}

void push_off_daily(Game& g) {
  push_off_run(g);
#define X(f) push_off(g.f);
  DAILY_FIELDS(X)
#undef X
  g.blow_dir = {0, -1};
  g.finger = g.last_pos = g.prev_pos = {11, 1111};
  g.hand_pos = Vec2{5, 5};
  g.ring_line = "a call from before";
  std::fill(g.hit_stamp.begin(), g.hit_stamp.end(), 12345);
}

enum class Start { Job, Run, Daily };

// One line per field the start renews, "name=value".
std::vector<std::string> renewed(const Game& g, Start s) {
  std::vector<std::string> out;
#define X(f) out.push_back(#f "=" + text(double(g.f)));
  JOB_FIELDS(X)
  if (s != Start::Job) {
    RUN_FIELDS(X)
  }
  if (s == Start::Daily) {
    DAILY_FIELDS(X)
  }
#undef X
  out.push_back("dave=" + std::to_string(g.dave.has_value()));
  out.push_back("ball=" + std::to_string(g.ball.has_value()));
  out.push_back("gold_drop=" + std::to_string(g.gold_drop.has_value()));
  out.push_back("crew=" + std::to_string(g.crew.size()));
  if (s != Start::Job) {
    out.push_back("weather=" + std::to_string(int(g.weather)));
    out.push_back("toast_queue=" + std::to_string(g.toast_queue.size()));
  }
  if (s == Start::Daily) {
    out.push_back("blow_dir=" + text(g.blow_dir));
    out.push_back("finger=" + text(g.finger));
    out.push_back("last_pos=" + text(g.last_pos));
    out.push_back("prev_pos=" + text(g.prev_pos));
    out.push_back("hand_pos=" + (g.hand_pos ? text(*g.hand_pos) : std::string("none")));
    out.push_back("ring_line=" + g.ring_line);
    out.push_back("hit_stamp=" + std::to_string(std::count(g.hit_stamp.begin(), g.hit_stamp.end(),
                                                           g.hit_stamp.front())));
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
    TestGame fresh({"--fresh", "--seed=5"});
    TestGame pushed({"--fresh", "--seed=5"});
    c.push(*pushed.game);
    start(*fresh.game, c.start);
    start(*pushed.game, c.start);
    const auto want = renewed(*fresh.game, c.start);
    const auto got = renewed(*pushed.game, c.start);
    ASSERT_EQ(want.size(), got.size());
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]);
  }
}

}  // namespace
