// The desktop's keys and window: Esc takes back the topmost panel (as its close button, or
// the call's decline) and opens the menu on the plain scene, and a daily run's record keeps
// it as it keeps the press; F11 and Alt+Enter switch fullscreen and save the choice; the
// window's last size out of fullscreen goes with the save, and leaving the daily mountain
// leaves the window as it is.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "game/game.h"
#include "tests/support/test_platform.h"

namespace {

using testsupport::TestGame;

bool shown(const ui::Widget* w) {
  return w && w->visible();
}

std::unique_ptr<Game> restart(TestGame& t) {
  t.plat.files.wait_saves();
  auto g = std::make_unique<Game>(t.plat);
  g->startup({});
  return g;
}

TEST(KeysEscape, ClosesTheTopmostPanelOrOpensTheMenu) {
  struct Case {
    const char* name;
    std::function<void(Game&)> set_up;
    std::function<void(Game&)> check;
  };
  const Case cases[] = {
      {"plain scene", [](Game&) {}, [](Game& g) { EXPECT_TRUE(shown(g.panels_ui.menu_layer)); }},
      {"menu", [](Game& g) { g._open_menu(); },
       [](Game& g) { EXPECT_FALSE(shown(g.panels_ui.menu_layer)); }},
      {"book", [](Game& g) { g._open_book(); },
       [](Game& g) {
         EXPECT_FALSE(shown(g.panels_ui.book_layer));
         EXPECT_FALSE(shown(g.panels_ui.menu_layer));
       }},
      {"board", [](Game& g) { g._open_leaderboard(Board::Globe); },
       [](Game& g) {
         EXPECT_FALSE(shown(g.board_ui.lb_layer));
         EXPECT_FALSE(shown(g.panels_ui.menu_layer));
       }},
      {"feedback over the menu",
       [](Game& g) {
         g._open_menu();
         g._open_feedback();
       },
       [](Game& g) {
         EXPECT_FALSE(shown(g.feedback_ui.fb_layer));
         EXPECT_TRUE(shown(g.panels_ui.menu_layer));
       }},
      {"a call ringing over the book",
       [](Game& g) {
         g._open_book();
         g.run.progress.ringing = 3.0;
         g.panels_ui.ring_panel->show();
       },
       [](Game& g) {
         EXPECT_DOUBLE_EQ(g.run.progress.ringing, 0.0);
         EXPECT_EQ(g.run.progress.declines, 1);
         EXPECT_FALSE(shown(g.panels_ui.ring_panel));
         EXPECT_TRUE(shown(g.panels_ui.book_layer));
       }},
      {"the ending", [](Game& g) { g._set_ending_visible(true); },
       [](Game& g) {
         EXPECT_TRUE(g._ending_visible());
         EXPECT_FALSE(shown(g.panels_ui.menu_layer));
       }},
      {"the job-complete panel", [](Game& g) { g._show_done_panel("DONE"); },
       [](Game& g) {
         EXPECT_TRUE(shown(g.panels_ui.done_panel));
         EXPECT_TRUE(shown(g.panels_ui.menu_layer));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestGame t;
    Game& g = *t.game;
    c.set_up(g);
    g.key_escape();
    c.check(g);
  }
}

TEST(KeysEscape, ADailyRunRecordsItAsThePressOfTheButton) {
  std::string records[2];
  for (int by_key = 0; by_key < 2; ++by_key) {
    TestGame t({"--fresh"});
    Game& g = *t.game;
    g.daily_force_date = "2025-01-03";
    g._start_daily();
    t.frames(3);
    const size_t before = g.rec_raw.size();
    if (by_key) {
      g.key_escape();
      g.key_escape();
    } else {
      g.hud_ui.menu_btn->activate();
      g.panels_ui.menu_close->activate();
    }
    EXPECT_GT(g.rec_raw.size(), before);
    EXPECT_FALSE(shown(g.panels_ui.menu_layer));
    records[by_key] = g.rec_raw;
  }
  EXPECT_EQ(records[0], records[1]);
}

TEST(KeysFullscreen, F11AndAltEnterSwitchItAndTheSaveKeepsIt) {
  TestGame t;
  Game& g = *t.game;
  ASSERT_FALSE(g.fullscreen);
  g.key_f11();
  EXPECT_TRUE(g.fullscreen);
  EXPECT_TRUE(restart(t)->fullscreen);
  g.key_enter(true);
  EXPECT_FALSE(g.fullscreen);
  EXPECT_FALSE(restart(t)->fullscreen);
  g.key_enter(true);
  EXPECT_TRUE(g.fullscreen);
  g.key_enter();  // a plain Enter is the text fields'
  EXPECT_TRUE(g.fullscreen);
}

TEST(KeysWindow, TheLastSizeOutOfFullscreenGoesWithTheSave) {
  TestGame t;
  Game& g = *t.game;
  g.window_changed(false, 500, 900);
  g.window_changed(true, 1920, 1080);  // fullscreen: not a size to come back to
  EXPECT_TRUE(g.fullscreen);
  g._save_game();
  auto back = restart(t);
  EXPECT_TRUE(back->fullscreen);
  EXPECT_EQ(back->window_w, 500);
  EXPECT_EQ(back->window_h, 900);
}

TEST(KeysWindow, LeavingTheDailyMountainLeavesTheWindowAsItIs) {
  TestGame t({"--fresh"});
  Game& g = *t.game;
  g.window_changed(false, 500, 900);
  g.daily_force_date = "2025-01-03";
  g._start_daily();  // saves the normal game first
  g.window_changed(false, 640, 1000);
  g.key_f11();
  g._end_daily();  // reloads that save
  EXPECT_TRUE(g.fullscreen);
  EXPECT_EQ(g.window_w, 640);
  EXPECT_EQ(g.window_h, 1000);
}

}  // namespace
