// The bonus step and what the player's digs trip over: the combo's build-up
// and its breaks, the yellow and gold notices with their cool-downs, the
// golden shovel's drop, fall, stay and pickup reach, the frenzy's length,
// power and tool protection, hazard strikes, the free repair, and the whole
// step standing still during a call or after the job.
#include "sim/bonuses.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "sim/grid.h"
#include "sim/money.h"
#include "sim/scrub.h"
#include "sim/tools.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

constexpr double DT = 1.0 / 60.0;
constexpr Vec2 SKY{360, 150};  // above every mountain: digs here remove nothing
constexpr Vec2 MID{360, 900};  // deep inside the first job's mountain

int plays(TestGame& t, const char* name) {
  const int id = t.game->players.at(name);
  return int(std::count(t.tp.audio.played.begin(), t.tp.audio.played.end(), id));
}

int pulses(TestGame& t, int ms) {
  return int(std::count(t.tp.device.pulses.begin(), t.tp.device.pulses.end(), ms));
}

int floats(const Game& g, const std::string& text) {
  return int(std::count_if(g.float_texts.begin(), g.float_texts.end(),
                           [&](const FloatText& f) { return f.text == text; }));
}

bool queued(const Game& g, std::string_view msg) {
  return std::find(g.toast_queue.begin(), g.toast_queue.end(), std::string(msg)) !=
         g.toast_queue.end();
}

// A game with the start-up toasts gone and vibration recorded.
struct Fixture {
  TestGame t;
  Game& g = *t.game;
  Fixture() {
    t.tp.device.mobile = true;
    g.toast_queue.clear();
  }
  // n bonus steps of delta, as if the player's digs between frames had
  // removed `dug` units, `yellow` and `gold` of them special.
  void steps(int n, double delta = DT, int dug = 0, int yellow = 0, int gold = 0) {
    for (int k = 0; k < n; ++k) {
      g.run.carry.player_dug = dug;
      g.run.carry.yellow_units = yellow;
      g.run.carry.gold_units = gold;
      game::_update_bonuses(g.run, g.world, delta);
      g._apply_effects();
    }
  }
};

int frames_for(double secs) {
  return int(std::lround(secs / DT));
}

// A square of full plain snow around p.
void plain_full(Game& g, Vec2 p, int half_cells) {
  const int cx = int(p.x / 4), cy = int(p.y / 4);
  for (int gy = cy - half_cells; gy <= cy + half_cells; ++gy) {
    for (int gx = cx - half_cells; gx <= cx + half_cells; ++gx) {
      const size_t i = size_t(gy * game::GW + gx);
      g.run.job.grid.snow[i] = g.run.job.grid.depth;
      g.run.job.grid.kind[i] = SnowKind::PLAIN;
    }
  }
}

}  // namespace

TEST(BonusCombo, BuildsWhileScrubbingAndBreaksOnLongPausesAndYellow) {
  struct Seg {
    int n;
    double delta;
    int dug;
    int yellow;
  };
  const Seg scrub4{frames_for(4.05), DT, 1, 0};
  struct Case {
    const char* what;
    std::vector<Seg> segs;
    double mult;
  } cases[] = {
      {"3.95 s", {{frames_for(3.95), DT, 1, 0}}, 1.0},
      {"4 s", {scrub4}, 1.5},
      {"8 s", {scrub4, scrub4}, 2.0},
      {"12 s", {scrub4, scrub4, scrub4}, 2.5},
      {"16 s", {scrub4, scrub4, scrub4, scrub4}, 3.0},
      {"30 s stays at the top", {{frames_for(30.0), DT, 1, 0}}, 3.0},
      {"a pause of 0.6 s is forgiven", {scrub4, {1, 0.6, 0, 0}, scrub4}, 2.0},
      {"so are two pause frames making 0.6 s", {scrub4, {2, 0.3, 0, 0}, scrub4}, 2.0},
      {"a longer pause ends it", {scrub4, scrub4, {frames_for(0.65), DT, 0, 0}, scrub4}, 1.5},
      {"one yellow unit ends it", {scrub4, scrub4, {1, DT, 1, 1}}, 1.0},
      {"yellow ends it while its notice cools down", {{1, DT, 1, 1}, scrub4, {1, DT, 1, 1}}, 1.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    for (const Seg& s : c.segs) f.steps(s.n, s.delta, s.dug, s.yellow);
    EXPECT_DOUBLE_EQ(_combo_mult(f.g.run), c.mult);
  }

  // Standing still: the pause counter grows only without scrubbing.
  Fixture f;
  f.steps(frames_for(2.0), DT, 5);
  EXPECT_NEAR(f.g.run.job.combo, 2.0, 1e-9);
  EXPECT_EQ(f.g.run.carry.lift_t, 0.0);
  f.steps(frames_for(0.5));
  EXPECT_NEAR(f.g.run.carry.lift_t, 0.5, 1e-9);
  EXPECT_NEAR(f.g.run.job.combo, 2.0, 1e-9);
  f.steps(1, DT, 1);
  EXPECT_EQ(f.g.run.carry.lift_t, 0.0);
}

TEST(BonusNotices, CoolDownsCountsAndLines) {
  struct Case {
    bool yellow;
    double secs;
    std::vector<double> at;  // seconds into the scrub at which a notice shows
  } cases[] = {
      {true, 20.5, {0, 5, 10, 15, 20}},
      {false, 30.0, {0, 12, 24}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yellow ? "yellow" : "gold");
    Fixture f;
    Game& g = f.g;
    std::vector<double> at;
    // The lines told, taken off the queue as the HUD would show them (a line
    // still waiting is not queued twice).
    std::vector<std::string> told;
    for (int k = 0; k < frames_for(c.secs); ++k) {
      f.steps(1, DT, 10, c.yellow ? 10 : 0, c.yellow ? 0 : 10);
      if (g.toast_queue.empty()) continue;
      at.push_back(k * DT);
      told.insert(told.end(), g.toast_queue.begin(), g.toast_queue.end());
      g.toast_queue.clear();
    }
    ASSERT_EQ(at.size(), c.at.size());
    // A cool-down may end a frame late from rounding, so the lag adds up notice by notice.
    for (size_t i = 0; i < at.size(); ++i) EXPECT_NEAR(at[i], c.at[i], (i + 1.5) * DT) << i;
    const int n = int(c.at.size());
    if (c.yellow) {
      EXPECT_EQ(g.run.job.yellow_count, n);
      // One line per notice, the third and later repeat the last.
      for (int i = 0; i < n; ++i) {
        EXPECT_EQ(told[size_t(i)], content::YELLOW_LINES[size_t(std::min(i, 2))]) << i;
      }
      EXPECT_EQ(floats(g, "EW! -$"), n);
      EXPECT_EQ(plays(f.t, "squelch"), n);
      EXPECT_EQ(pulses(f.t, 60), n);
    } else {
      for (const std::string& line : told) {
        EXPECT_TRUE(line == content::GOLD_LINES[0] || line == content::GOLD_LINES[1]) << line;
      }
      EXPECT_EQ(floats(g, "GOLD!"), n);
      EXPECT_EQ(plays(f.t, "cash"), n);
      EXPECT_EQ(g.run.job.yellow_count, 0);
    }
    EXPECT_EQ(g.run.carry.player_dug + g.run.carry.yellow_units + g.run.carry.gold_units +
                  g.run.carry.ice_units,
              0);
  }

  // A new job counts the yellow notices afresh but leaves the cool-down running.
  Fixture f;
  f.steps(1, DT, 1, 1);
  f.steps(frames_for(1.0));
  f.g._start_job();
  EXPECT_EQ(f.g.run.job.yellow_count, 0);
  EXPECT_NEAR(f.g.run.carry.yellow_cd, 4.0, 2 * DT);
}

TEST(BonusShovel, DropsOnItsTimerFallsLandsAndLeavesAfterElevenSeconds) {
  Fixture f;
  Game& g = f.g;
  g.base_pos = {0, 40};
  g.world.screen_top = 40;
  g.run.job.drop_timer = 0.5;
  int k = 0;
  while (!g.run.job.gold_drop && k < 1000) f.steps(1), ++k;
  ASSERT_TRUE(g.run.job.gold_drop);
  EXPECT_NEAR(k * DT, 0.5, 1.5 * DT);
  const GoldDrop s = *g.run.job.gold_drop;
  EXPECT_GE(g.run.job.drop_timer, 40.0);
  EXPECT_LE(g.run.job.drop_timer, 70.0);
  EXPECT_GE(s.pos.x, 80.0);
  EXPECT_LE(s.pos.x, 640.0);
  EXPECT_EQ(s.pos.y, -100.0) << "60 px above the visible top";
  EXPECT_DOUBLE_EQ(s.land, _surface_at(g.run, s.pos.x) - 20.0);
  EXPECT_EQ(s.t, 0.0);

  const double timer = g.run.job.drop_timer;
  f.steps(30);  // half a second of falling
  EXPECT_NEAR(g.run.job.gold_drop->pos.y, -100.0 + 210.0, 1e-6);
  EXPECT_EQ(g.run.job.gold_drop->pos.x, s.pos.x);
  EXPECT_EQ(g.run.job.drop_timer, timer) << "the next drop waits while one is on screen";
  f.steps(frames_for(5.0));
  EXPECT_DOUBLE_EQ(g.run.job.gold_drop->pos.y, s.land) << "rests on the surface";

  f.steps(frames_for(10.9) - 30 - frames_for(5.0));
  ASSERT_TRUE(g.run.job.gold_drop);
  EXPECT_FALSE(queued(g, "The golden shovel got bored and left."));
  f.steps(frames_for(0.2));
  EXPECT_FALSE(g.run.job.gold_drop);
  EXPECT_TRUE(queued(g, "The golden shovel got bored and left."));
  EXPECT_EQ(g.run.job.frenzy, 0.0);
  f.steps(60);
  EXPECT_LT(g.run.job.drop_timer, timer) << "counting down again";
}

TEST(BonusShovel, CaughtWithinTheRadiusInEffectPlusForty) {
  struct Case {
    int tool;
    bool broken;
    double dist;
    bool caught;
    bool struck = false;  // a hazard under the dig breaks the tool first
  } cases[] = {
      {0, false, 51.9, true},   {0, false, 52.0, false},       {8, false, 259.9, true},
      {8, false, 260.1, false}, {8, true, 100.0, false},  // the teaspoon stands in
      {3, false, 79.0, true},   {3, false, 60.0, false, true}, {3, false, 51.9, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "tool " << c.tool << " at " << c.dist);
    Fixture f;
    Game& g = f.g;
    g.run.progress.tool_idx = c.tool;
    if (c.broken) g.run.progress.tool_hp = 0.0;
    if (c.struck) {
      g.run.progress.tool_hp = 0.3;
      g.run.job.grid.hazards = {PlacedHazard{
          content::HazardKind::Hydrant, "Hydrant", 20, 30, "CLONK", {SKY, {10, 10}}, false}};
    }
    // Halfway through its fall: a falling shovel counts as much as a landed one.
    g.run.job.gold_drop = GoldDrop{SKY + Vec2{c.dist, 0}, 600.0, 1.0};
    game::_dig(g.run, g.world, SKY);
    g._apply_effects();
    EXPECT_EQ(!g.run.job.gold_drop, c.caught);
    EXPECT_EQ(g.run.job.frenzy, c.caught ? game::FRENZY_TIME : 0.0);
    EXPECT_EQ(queued(g, content::FRENZY_LINE), c.caught);
    EXPECT_EQ(plays(f.t, "found"), c.caught ? 1 : 0);
    EXPECT_EQ(pulses(f.t, 150), c.caught ? 1 : 0);
    EXPECT_EQ(floats(g, "FRENZY!"), c.caught ? 1 : 0);
  }
}

TEST(BonusFrenzy, LastsEightSecondsTriplesDigsAndSparesTheTool) {
  Fixture f;
  Game& g = f.g;
  g.run.progress.tool_idx = 1;  // the trowel, which wears
  f.t.frames(1);
  plain_full(g, MID, 8);
  g.run.carry.player_dug = 0;
  game::_dig(g.run, g.world, MID);
  g._apply_effects();
  const int plain = g.run.carry.player_dug;
  ASSERT_GT(plain, 0);
  g.run.job.gold_drop = GoldDrop{MID, MID.y, 0.0};
  game::_dig(g.run, g.world,
             MID + Vec2{1, 0});  // same frame: takes nothing more, but catches the shovel
  ASSERT_GT(g.run.job.frenzy, 0.0);
  f.t.frames(1);
  plain_full(g, MID, 8);
  g.run.carry.player_dug = 0;
  game::_dig(g.run, g.world, MID);
  g._apply_effects();
  EXPECT_EQ(g.run.carry.player_dug, 3 * plain);

  // Scrubbing all through the frenzy costs no health.
  g.run.progress.tool_hp = 1.0;
  g.run.job.frenzy = game::FRENZY_TIME;
  f.steps(frames_for(7.9), DT, 10);
  EXPECT_GT(g.run.job.frenzy, 0.0);
  f.steps(frames_for(0.15), DT, 10);
  EXPECT_EQ(g.run.job.frenzy, 0.0);
  EXPECT_LT(g.run.progress.tool_hp, 1.0);
  EXPECT_GT(g.run.progress.tool_hp, 1.0 - 0.15 / game::TOOL_LIFE)
      << "worn only once the frenzy was over";

  // Outside a frenzy: a second's wear, and ice adds 0.0006 per full cell's depth.
  g.run.progress.tool_hp = 1.0;
  f.steps(60, DT, 10);
  EXPECT_NEAR(g.run.progress.tool_hp, 1.0 - 1.0 / game::TOOL_LIFE, 1e-9);
  g.run.progress.tool_hp = 1.0;
  g.run.carry.player_dug = 2 * g.run.job.grid.depth;
  g.run.carry.ice_units = 2 * g.run.job.grid.depth;
  game::_update_bonuses(g.run, g.world, DT);
  g._apply_effects();
  EXPECT_NEAR(g.run.progress.tool_hp, 1.0 - DT / game::TOOL_LIFE - 2 * 0.0006, 1e-9);
  EXPECT_EQ(g.run.carry.ice_units, 0);
}

TEST(BonusHazards, InnerSixtyPercentOfTheBrushStrikesEachOnce) {
  // Reach with a 40 px brush: 24 px from the rectangle.
  const Rect rect{{300, 600}, {60, 40}};
  struct Case {
    Vec2 p;
    bool hit;
  } cases[] = {
      {{330, 620}, true},     // inside
      {{276.1, 620}, true},   // 23.9 px left
      {{275.9, 620}, false},  // 24.1 px left
      {{330, 663.9}, true},   // 23.9 px below
      {{284, 584}, true},     // 22.6 px off the corner
      {{283, 583}, false},    // 24.04 px off the corner
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p.x << "," << c.p.y);
    Fixture f;
    f.g.run.job.grid.hazards = {
        PlacedHazard{content::HazardKind::Hydrant, "Hydrant", 40, 30, "CLONK", rect, false}};
    game::_check_hazards(f.g.run, f.g.world, c.p, 40.0);
    f.g._apply_effects();
    EXPECT_EQ(f.g.run.job.grid.hazards[0].hit, c.hit);
    EXPECT_EQ(plays(f.t, "clang"), c.hit ? 1 : 0);
  }

  // What a strike costs depends on the tool in effect and the frenzy; the
  // message, sound, shake and label come regardless.
  struct Wear {
    const char* what;
    int tool;
    bool frenzy;
    bool cooling;
    double hp;
  } wears[] = {
      {"trowel", 1, false, false, 0.6},
      {"trowel in a frenzy", 1, true, false, 1.0},
      {"teaspoon", 0, false, false, 1.0},
      {"cooling Sun, teaspoon in effect", 8, false, true, 1.0},
  };
  for (const auto& w : wears) {
    SCOPED_TRACE(w.what);
    Fixture f;
    Game& g = f.g;
    g.run.progress.tool_idx = w.tool;
    if (w.frenzy) g.run.job.frenzy = 3.0;
    if (w.cooling) g.run.progress.sun_cool = 5.0;
    // Two hazards under one dig point, both buried under full snow.
    g.run.job.grid.hazards = {
        PlacedHazard{content::HazardKind::Hydrant,
                     "Hydrant",
                     20,
                     30,
                     "CLONK",
                     {{350, 890}, {30, 45}},
                     false},
        PlacedHazard{
            content::HazardKind::Bowling, "Ball", 20, 20, "BONK", {{362, 902}, {30, 30}}, false}};
    plain_full(g, MID, 12);
    g.bg_dirty = false;
    game::_dig(g.run, g.world, MID);
    g._apply_effects();
    EXPECT_TRUE(g.run.job.grid.hazards[0].hit);
    EXPECT_TRUE(g.run.job.grid.hazards[1].hit);
    EXPECT_TRUE(queued(g, "CLONK"));
    EXPECT_TRUE(queued(g, "BONK"));
    EXPECT_EQ(plays(f.t, "clang"), 2);
    EXPECT_EQ(pulses(f.t, 200), 2);
    EXPECT_EQ(g.shake, 0.45);
    EXPECT_EQ(floats(g, "CLANG!"), 2);
    EXPECT_TRUE(g.bg_dirty);
    const double hp = w.hp == 0.6 ? 1.0 - 2 * 0.4 : w.hp;  // both strikes wear the trowel
    EXPECT_NEAR(g.run.progress.tool_hp, hp, 1e-12);

    // Struck hazards stay quiet for the rest of the job.
    const size_t toasts = g.toast_queue.size();
    g.shake = 0.0;
    game::_dig(g.run, g.world, MID + Vec2{2, 0});
    g._apply_effects();
    EXPECT_EQ(g.toast_queue.size(), toasts);
    EXPECT_EQ(plays(f.t, "clang"), 2);
    EXPECT_EQ(g.shake, 0.0);
  }
}

TEST(BonusStep, FreeRepairAfterTheWait) {
  Fixture f;
  Game& g = f.g;
  g.run.progress.tool_idx = 2;
  g.run.progress.tool_hp = 0.0;
  g.run.progress.broken_t = game::REPAIR_WAIT;
  f.steps(frames_for(19.9));
  EXPECT_EQ(g.run.progress.tool_hp, 0.0);
  EXPECT_EQ(_eff_tool(g.run), 0);
  f.steps(frames_for(0.2));
  EXPECT_EQ(g.run.progress.tool_hp, 1.0);
  EXPECT_EQ(g.run.progress.broken_t, 0.0);
  EXPECT_TRUE(queued(g, content::REPAIR_LINE));
}

TEST(BonusStep, StandsStillDuringACallAndAfterTheJob) {
  for (const bool call : {true, false}) {
    SCOPED_TRACE(call ? "call" : "job done");
    Fixture f;
    Game& g = f.g;
    g.run.job.combo = 5.0;
    g.run.carry.lift_t = 0.3;
    g.run.job.frenzy = 3.0;
    g.run.carry.yellow_cd = 2.0;
    g.run.carry.gold_cd = 4.0;
    g.run.job.drop_timer = 0.2;
    g.run.job.gold_drop.reset();
    if (call) {
      g.run.progress.on_call = 10.0;
    } else {
      g.run.job.job_done = true;
    }
    f.t.frames(120);
    EXPECT_EQ(g.run.job.combo, 5.0);
    EXPECT_EQ(g.run.carry.lift_t, 0.3);
    EXPECT_EQ(g.run.job.frenzy, 3.0);
    EXPECT_EQ(g.run.carry.yellow_cd, 2.0);
    EXPECT_EQ(g.run.carry.gold_cd, 4.0);
    EXPECT_EQ(g.run.job.drop_timer, 0.2);
    EXPECT_FALSE(g.run.job.gold_drop);
  }
}
