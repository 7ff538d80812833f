// The HUD: where its parts sit on screens of other shapes and under a notch,
// what the purchase buttons say and when they refuse, the job and rates
// lines, the toast queue's timing and Dave's portrait, the first-play hint
// and which presses the controls take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/strfmt.h"
#include "tests/support/test_platform.h"

using testsupport::TestGame;

namespace {

// A phone with a 48 px status bar across the top of the screen.
class NotchDevice : public testsupport::FakeDevice {
 public:
  platform::Rect safe_area(platform::Vec2 viewport) override {
    return {{0, 48}, {viewport.x, viewport.y - 48}};
  }
};

struct PhoneGame {
  PhoneGame() : plat(make()) {
    device.mobile = true;
    game = std::make_unique<Game>(plat);
    game->startup({"--fresh"});
  }
  platform::Platform make() {
    return platform::Platform{tp.clock, *tp.files,    tp.audio,   tp.http,
                              device,   *tp.graphics, tp.console, tp.frames};
  }
  testsupport::TestPlatform tp;
  NotchDevice device;
  platform::Platform plat;
  std::unique_ptr<Game> game;
};

// A game whose clock stands still (job done), with no toast waiting, so
// only what the test queues shows.
void quiet(Game& g) {
  g.run.job.job_done = true;
  g.toast_queue.clear();
  g.toast_time = 0.0;
  g._hide_toast();
}

}  // namespace

TEST(HudLayout, PlacesEveryPartForTheViewport) {
  struct Case {
    Vec2 viewport;
    bool phone;
    Vec2 base, top, corner, toast, bar, upd;
  } cases[] = {
      {{720, 1280}, false, {0, 0}, {24, 10}, {418, 14}, {20, 200}, {14, 1090}, {20, 1012}},
      {{720, 1560}, false, {0, 280}, {24, 10}, {418, 14}, {20, 200}, {14, 1370}, {20, 1292}},
      {{900, 1280}, false, {90, 0}, {114, 10}, {508, 14}, {110, 200}, {104, 1090}, {110, 1012}},
      {{720, 1560}, true, {0, 280}, {24, 58}, {418, 62}, {20, 248}, {14, 1370}, {20, 1292}},
  };
  for (const Case& c : cases) {
    TestGame t;
    PhoneGame phone;
    Game& g = c.phone ? *phone.game : *t.game;
    g.set_viewport(c.viewport);
    g.hud->layout();
    SCOPED_TRACE(testing::Message() << c.viewport.x << "x" << c.viewport.y << " phone " << c.phone);
    EXPECT_EQ(g.base_pos, c.base);
    EXPECT_EQ(g.hud_ui.hud_top->position(), c.top);
    EXPECT_EQ(g.hud_ui.corner->position(), c.corner);
    EXPECT_EQ(g.hud_ui.toast_panel->position(), c.toast);
    EXPECT_EQ(g.hud_ui.bar->position(), c.bar);
    EXPECT_EQ(g.hud_ui.upd_row->position(), c.upd);
    EXPECT_EQ(g.flakes.position, (Vec2{360, -c.base.y - 10}));
    // The blocks keep their sizes whatever the screen.
    EXPECT_EQ(g.hud_ui.hud_top->size(), (Vec2{672, 170}));
    EXPECT_EQ(g.hud_ui.corner->size(), (Vec2{278, 64}));
    EXPECT_EQ(g.hud_ui.bar->size(), (Vec2{688, 170}));
    EXPECT_EQ(g.hud->size(), c.viewport);
    // Three equal buttons of the bar fill its width between 8 px gaps.
    EXPECT_DOUBLE_EQ(g.hud_ui.tool_btn->size().x, (688.0 - 3 * 8) / 4);
    EXPECT_EQ(g.hud_ui.daily_btn->size(), (Vec2{86, 64}));
  }
}

TEST(HudButtons, CaptionsAndRefusals) {
  struct Case {
    const char* what;
    std::function<void(Game&)> set;
    std::function<ui::Button*(Game&)> button;
    std::string caption;  // empty: only the first line is checked
    std::string first_line;
    bool disabled;
  };
  auto tool = [](Game& g) { return g.hud_ui.tool_btn; };
  auto kyle = [](Game& g) { return g.hud_ui.kyle_btn; };
  auto rank = [](Game& g) { return g.hud_ui.rank_btn; };
  auto bribe = [](Game& g) { return g.hud_ui.bribe_btn; };
  const std::string zilla =
      platform::strfmt("KYLEZILLA\nmax rank\n(x%.0f dig)", content::KYLE_RANKS[4].mult);
  const Case cases[] = {
      {"teaspoon, no cash", [](Game&) {}, tool, "Garden Trowel\n3.4x FASTER\n$15.00", "", true},
      {"teaspoon, $15", [](Game& g) { g.run.progress.cash = 15; }, tool,
       "Garden Trowel\n3.4x FASTER\n$15.00", "", false},
      {"no bribes", [](Game& g) { g.run.progress.cash = 59.99; }, bribe,
       "BRIBE CLOUDS\n-38% snow\n$60.00", "", true},
      {"one bribe",
       [](Game& g) {
         g.run.progress.bribes = 1;
         g.run.progress.cash = 150;
       },
       bribe, "BRIBE CLOUDS\n-27% snow\n$150.00", "", false},
      {"40 Kyles, rich",
       [](Game& g) {
         g.run.progress.kyles = 40;
         g.run.progress.cash = 1e12;
       },
       kyle, "KYLE UNION\nfull crew\n(40 Kyles)", "", true},
      {"39 Kyles, rich",
       [](Game& g) {
         g.run.progress.kyles = 39;
         g.run.progress.cash = 1e12;
       },
       kyle, "", "HIRE KYLE", false},
      {"no Kyles, rich", [](Game& g) { g.run.progress.cash = 1e12; }, rank, "", "TRAIN KYLES",
       true},
      {"one Kyle, rich",
       [](Game& g) {
         g.run.progress.kyles = 1;
         g.run.progress.cash = 1e12;
       },
       rank, "", "TRAIN KYLES", false},
      {"last rank",
       [](Game& g) {
         g.run.progress.kyles = 5;
         g.run.progress.kyle_rank = 4;
         g.run.progress.cash = 1e12;
       },
       rank, zilla, "", true},
      {"broken trowel, $2.99",
       [](Game& g) {
         g.run.progress.tool_idx = 1;
         g.run.progress.tool_hp = 0;
         g.run.progress.broken_t = 12.2;
         g.run.progress.cash = 2.99;
       },
       tool, "REPAIR Garden Trowel\nor wait 13s\n$3.00", "", true},
      {"broken trowel, $3",
       [](Game& g) {
         g.run.progress.tool_idx = 1;
         g.run.progress.tool_hp = 0;
         g.run.progress.broken_t = 12.2;
         g.run.progress.cash = 3;
       },
       tool, "REPAIR Garden Trowel\nor wait 13s\n$3.00", "", false},
      {"the Sun",
       [](Game& g) {
         g.run.progress.tool_idx = 8;
         g.run.progress.cash = 1e30;
       },
       tool, "MAXED OUT\nYou are the Sun", "", true},
  };
  for (const Case& c : cases) {
    TestGame t;
    Game& g = *t.game;
    c.set(g);
    g._update_hud();
    ui::Button* b = c.button(g);
    SCOPED_TRACE(c.what);
    if (!c.caption.empty()) {
      EXPECT_EQ(b->text(), c.caption);
    } else {
      EXPECT_EQ(b->text().substr(0, b->text().find('\n')), c.first_line);
    }
    EXPECT_EQ(b->disabled(), c.disabled);
  }
}

TEST(HudLines, JobProgressAndRates) {
  TestGame t;
  Game& g = *t.game;
  const std::string title(content::JOBS[0].title);

  g.run.progress.tool_idx = 1;
  g.run.progress.tool_hp = 0.421;
  g.run.progress.kyles = 3;
  g._update_hud();
  EXPECT_EQ(g.hud_ui.job_lbl->text(), title + "  |  Garden Trowel 43%  |  Kyles: 3");
  g.run.progress.tool_hp = 0.0;
  g._update_hud();
  EXPECT_EQ(g.hud_ui.job_lbl->text(), title + "  |  Garden Trowel (BROKEN)  |  Kyles: 3");
  g.run.progress.tool_idx = 8;
  g.run.progress.tool_hp = 1.0;
  g.run.progress.heat = 0.507;
  g.run.career.globe = 1;
  g._update_hud();
  EXPECT_EQ(g.hud_ui.job_lbl->text(),
            "Globe 2: " + title + "  |  The Sun 100% HEAT 50%  |  Kyles: 3");

  // 99.6 % of the way to done shows 99 and 1.
  g.run.job.grid.snow_total = 100000;
  g.run.job.grid.snow_left =
      g.run.job.grid.snow_total - int64_t(std::llround(0.996 * 0.93 * 100000));
  g._update_hud();
  EXPECT_EQ(g.hud_ui.prog_in->text(), "99% DONE  -  1% TO GO");
  EXPECT_NEAR(g.hud_ui.prog->value(), 0.996, 1e-4);

  // Snow winning paints the line red; removal winning gives an estimate in white.
  g.run.carry.r_you = 0.0;
  g.run.carry.r_add = 5.0;
  g._update_hud();
  EXPECT_TRUE(g.hud_ui.prog_lbl->text().ends_with("(%/sec)   LOSING TO THE SNOW!"))
      << g.hud_ui.prog_lbl->text();
  EXPECT_EQ(g.hud_ui.prog_lbl->color(), crude::rgb_hex(0xff8080));
  g.run.carry.r_you = 1000.0;
  g._update_hud();
  EXPECT_NE(g.hud_ui.prog_lbl->text().find("   done in ~"), std::string::npos)
      << g.hud_ui.prog_lbl->text();
  EXPECT_EQ(g.hud_ui.prog_lbl->color(), crude::WHITE);
  g.run.progress.on_call = 3.0;
  g._update_hud();
  EXPECT_TRUE(g.hud_ui.prog_lbl->text().ends_with("   ON THE PHONE")) << g.hud_ui.prog_lbl->text();
  g.run.progress.on_call = 0.0;
  g.run.progress.weather = Weather::Blizzard;
  g._update_hud();
  EXPECT_TRUE(g.hud_ui.prog_lbl->text().starts_with("You -")) << g.hud_ui.prog_lbl->text();
  EXPECT_NE(g.hud_ui.prog_lbl->text().find("   BLIZZARD +"), std::string::npos)
      << g.hud_ui.prog_lbl->text();

  // Lines too long for the block get smaller letters instead of a wider block.
  g.run.carry.r_you = 0.0;
  g.run.progress.kyles = 40;
  g._update_hud();
  g.hud->layout();
  EXPECT_EQ(g.hud_ui.hud_top->size().x, 672);
  EXPECT_LE(g.hud_ui.job_lbl->combined_min_size().x, 672);
  EXPECT_LE(g.hud_ui.prog_lbl->combined_min_size().x, 672);
  EXPECT_LT(g.hud_ui.prog_lbl->font_size(), 22);
  g.run.career.globe = 0;
  g.run.progress.tool_idx = 0;
  g.run.progress.weather = Weather::Calm;
  g.run.carry.r_you = 1000.0;
  g._update_hud();
  EXPECT_EQ(g.hud_ui.job_lbl->font_size(), 26) << "a line that fits keeps its size";
}

// A line that shrinks to fit keeps its row's height, so the progress bar and
// the rates line below it stay where they stand with lines that fit.
TEST(HudLines, ShrunkLinesKeepTheirRows) {
  struct Case {
    const char* what;
    std::function<void(Game&)> set;
    bool job_shrinks, rates_shrink;
  } cases[] = {
      {"lines that fit", [](Game&) {}, false, false},
      {"a broken dragon on Pluto in the second globe",
       [](Game& g) {
         g.run.career.globe = 1;
         g.run.progress.job_idx = 7;
         g.run.progress.tool_idx = 7;
         g.run.progress.tool_hp = 0.0;
         g.run.progress.kyles = 12;
       },
       true, false},
      {"a rates line in a blizzard",
       [](Game& g) {
         g.run.carry.r_you = 12.3456 * double(g.run.job.grid.snow_total);
         g.run.carry.r_kyle = 65.4321 * double(g.run.job.grid.snow_total);
         g.run.carry.r_add = 9.9999 * double(g.run.job.grid.snow_total);
         g.run.progress.weather = Weather::Blizzard;
       },
       false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestGame t;
    Game& g = *t.game;
    g.run.progress.tool_idx = 1;
    g.run.progress.kyles = 3;
    g.run.carry.r_you = 0.05 * double(g.run.job.grid.snow_total);  // 5 % a second
    c.set(g);
    g._update_hud();
    g.hud->layout();
    EXPECT_EQ(g.hud_ui.job_lbl->font_size() < 26, c.job_shrinks);
    EXPECT_EQ(g.hud_ui.prog_lbl->font_size() < 22, c.rates_shrink);
    const double top = g.hud_ui.hud_top->global_rect().pos.y;
    // Cash 64 px and the job line 26 px, each 1.2 lines high, 2 px between
    // rows: with the block 10 px down the bar's top is at y 122.
    EXPECT_NEAR(g.hud_ui.prog->global_rect().pos.y - top, 64 * 1.2 + 2 + 26 * 1.2 + 2, 1e-9);
    EXPECT_NEAR(g.hud_ui.prog_lbl->global_rect().pos.y - top, 64 * 1.2 + 2 + 26 * 1.2 + 2 + 28 + 2,
                1e-9);
    EXPECT_NEAR(g.hud_ui.prog_lbl->global_rect().size.y, 22 * 1.2, 1e-9);
  }
}

// Without a window nobody sees the HUD: its lines are left alone until a
// screenshot is taken, and the screenshot shows them up to date.
TEST(HudLines, HeadlessMakesThemOnlyForAScreenshot) {
  TestGame t;
  Game& g = *t.game;
  g.frames_shown = false;
  t.frames(1);
  const std::string before = g.hud_ui.cash_lbl->text();
  g.run.progress.cash = 77.0;
  t.frames(2);
  EXPECT_EQ(g.hud_ui.cash_lbl->text(), before);
  g.capture_path = t.tp.files->data_dir() + "/hud.png";
  t.frames(1);
  EXPECT_EQ(g.hud_ui.cash_lbl->text(), "$77.00");
}

TEST(HudToasts, QueuedToastsShowInTurnWithAGap) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  for (const char* m : {"one", "two", "three"}) g._toast(m);
  // Each frame's toast text, or "" for a frame without one.
  std::vector<std::string> shown;
  for (int f = 0; f < 60 * 12; ++f) {
    t.frames(1);
    shown.push_back(g.hud_ui.toast_panel->visible() ? g.hud_ui.toast_lbl->text() : "");
  }
  struct Run {
    std::string text;
    int frames;
  };
  std::vector<Run> runs;
  for (const std::string& s : shown) {
    if (runs.empty() || runs.back().text != s) runs.push_back({s, 0});
    runs.back().frames++;
  }
  ASSERT_GE(runs.size(), 6u);
  EXPECT_EQ(runs[0].text, "one");
  EXPECT_EQ(runs[2].text, "two");
  EXPECT_EQ(runs[4].text, "three");
  EXPECT_EQ(runs[5].text, "");
  const double want[] = {2.6, 2.6, 4.0};
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(runs[size_t(2 * k)].frames / 60.0, want[k], 1.01 / 60) << runs[size_t(2 * k)].text;
    if (k < 2) {
      EXPECT_EQ(runs[size_t(2 * k + 1)].frames, 1) << "one empty frame between";
    }
  }
}

TEST(HudToasts, ALineAlreadyWaitingIsNotQueuedAgain) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  for (const char* m : {"ew", "avalanche", "ew", "avalanche", "ew"}) g._toast(m);
  EXPECT_EQ(g.toast_queue, (std::vector<std::string>{"ew", "avalanche"}));
  // Once on screen it no longer waits, so the next time it is news again.
  t.frames(1);
  ASSERT_EQ(g.hud_ui.toast_lbl->text(), "ew");
  g._toast("ew");
  EXPECT_EQ(g.toast_queue, (std::vector<std::string>{"avalanche", "ew"}));
}

TEST(HudToasts, DaveSpeaksBesideHisPortraitAndRings) {
  TestGame t;
  Game& g = *t.game;
  quiet(g);
  const int ring = g.players.at("ring");
  auto rings = [&] { return std::count(t.tp.audio.played.begin(), t.tp.audio.played.end(), ring); };

  g._toast("DAVE: Nice work.\nKeep going.");
  t.frames(1);
  ASSERT_TRUE(g.hud_ui.toast_panel->visible());
  EXPECT_TRUE(g.hud_ui.portrait->visible());
  EXPECT_EQ(g.hud_ui.toast_lbl->text(), "Nice work.\nKeep going.");
  EXPECT_EQ(rings(), 1);
  EXPECT_DOUBLE_EQ(g.toast_time, 4.0);
  g.hud->layout();
  // Portrait 84, gap 12, text 544, margins 2 x 14.
  EXPECT_EQ(g.hud_ui.toast_panel->size().x, 84 + 12 + 544 + 28);
  const double two_lines = g.hud_ui.toast_panel->size().y;

  g.toast_time = 0.0;
  g._hide_toast();
  g._toast("Nice work.");
  t.frames(1);
  EXPECT_FALSE(g.hud_ui.portrait->visible());
  EXPECT_EQ(g.hud_ui.toast_lbl->text(), "Nice work.");
  EXPECT_EQ(rings(), 1) << "plain words do not ring";
  g.hud->layout();
  EXPECT_EQ(g.hud_ui.toast_panel->size().x, 644 + 28);
  EXPECT_LT(g.hud_ui.toast_panel->size().y, two_lines) << "the panel shrinks to its text";
}

TEST(HudHint, ShownOnlyToAFirstTimePlayer) {
  struct Case {
    const char* what;
    std::function<void(Game&)> set;
    bool hint;
  } cases[] = {
      {"fresh start", [](Game&) {}, true},
      {"scrubbed", [](Game& g) { g.run.progress.ever_scrubbed = true; }, false},
      {"second job", [](Game& g) { g.run.progress.job_idx = 1; }, false},
      {"better tool", [](Game& g) { g.run.progress.tool_idx = 1; }, false},
      {"a cent", [](Game& g) { g.run.progress.cash = 0.01; }, false},
      {"under a cent", [](Game& g) { g.run.progress.cash = 0.009; }, true},
      {"self-test", [](Game& g) { g.selftest = true; }, false},
      {"screenshot", [](Game& g) { g.shot_path = "/tmp/x.png"; }, false},
      {"hint screenshot",
       [](Game& g) {
         g.shot_path = "/tmp/x.png";
         g.shot_event = ShotEvent::Hint;
       },
       true},
  };
  for (const Case& c : cases) {
    TestGame t;
    Game& g = *t.game;
    g.run.progress.cash = 0.0;
    c.set(g);
    EXPECT_EQ(g._show_hint(), c.hint) << c.what;
  }
}

TEST(HudPointer, ButtonsTakePressesTheRestReachesTheSnow) {
  TestGame t;
  Game& g = *t.game;
  g.run.progress.cash = 15.0;
  g._update_hud();
  g.hud->layout();
  const Vec2 on_tool = g.hud_ui.tool_btn->global_rect().pos + g.hud_ui.tool_btn->size() * 0.5;
  EXPECT_TRUE(g._hud_press(on_tool));
  EXPECT_EQ(g.run.progress.tool_idx, 0) << "a button acts on release";
  EXPECT_TRUE(g._hud_release(on_tool));
  EXPECT_EQ(g.run.progress.tool_idx, 1);

  // Labels, the progress bar, the toast and the open sky let the press through.
  const Vec2 on_cash = g.hud_ui.cash_lbl->global_rect().pos + Vec2{10, 10};
  const Vec2 on_bar = g.hud_ui.prog->global_rect().pos + Vec2{100, 10};
  for (Vec2 p : {on_cash, on_bar, Vec2{360, 228}, Vec2{360, 700}}) {
    EXPECT_FALSE(g._hud_press(p)) << p.x << "," << p.y;
    EXPECT_FALSE(g._hud_release(p));
  }
  EXPECT_TRUE(g._hud_press(Vec2{g.hud_ui.menu_btn->global_rect().pos + Vec2{5, 5}}));
  g._hud_release(Vec2{0, 0});
  EXPECT_FALSE(g._hud_blocks_scrub());

  // A full-screen overlay owns every press, wherever it comes from.
  auto* sheet = g.hud->add<ui::Overlay>();
  sheet->set_fill_parent(true);
  EXPECT_TRUE(g._hud_blocks_scrub());
  EXPECT_TRUE(g._hud_press(Vec2{360, 700}));
  g._hud_release(Vec2{360, 700});
  sheet->hide();
  EXPECT_FALSE(g._hud_blocks_scrub());
}
