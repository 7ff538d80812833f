// The panels and overlays: the Lost & Found book's rows and count, the menu's settings and
// its restart button, the stacking of the job-complete panel and the call panel, and the
// ending overlay.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/game.h"
#include "tests/support/test_platform.h"

namespace {

using testsupport::TestGame;

// The panels live on the HUD layer; a game built without one gets a bare layer here so that
// the panels can still be exercised.
void ensure_panels(Game& g) {
  if (!g.hud) {
    g.hud = std::make_unique<ui::Root>(&g.plat.graphics);
    g.hud->set_default_font(platform::Font{Game::SCENE_FONT, false});
    g.hud->set_viewport(g.viewport);
    g._build_panels();
    g._layout_panels();
  }
  // Run for a game that already had its HUD too, so that the positions are current before a test
  // taps anything.
  g.hud->layout();
}

// Looks at the widget itself, then depth first through its children, and returns the first button
// whose caption starts with the prefix. The widget tree keeps ownership; nullptr means no match.
ui::Button* find_button(ui::Widget* w, const std::string& prefix) {
  if (auto* b = dynamic_cast<ui::Button*>(w); b && b->text().rfind(prefix, 0) == 0) return b;
  for (const auto& ch : w->children())
    if (ui::Button* b = find_button(ch.get(), prefix)) return b;
  return nullptr;
}

// Position among the HUD's direct children, which is also the stacking order: a later child lies
// on top and gets a press first. A widget nested deeper isn't found and gives -1.
int index_in_hud(Game& g, ui::Widget* w) {
  const auto& kids = g.hud->children();
  for (size_t i = 0; i < kids.size(); ++i)
    if (kids[i].get() == w) return int(i);
  return -1;
}

// Presses and releases at the centre of a control, through the HUD's own routing.
void tap(Game& g, ui::Widget* w) {
  // Laid out again because a changed caption or a panel just shown can move the control. The press
  // goes to a point, not to the widget, so whatever covers that point receives it.
  g.hud->layout();
  const Vec2 at = w->global_rect().center();
  g.hud->press(at);
  g.hud->release(at);
}

// The two texts of one item in the book: its name over its note, or the placeholders while it is
// still lost.
struct BookRow {
  std::string name;
  std::string note;
};

// The book's list as headings and item rows, in order.
void read_book(Game& g, std::vector<std::string>& headings, std::vector<BookRow>& rows) {
  // Adds to both lists without clearing them, so a caller that reads the book twice has to empty
  // them in between. A label directly in the list is a heading; anything else is an item row.
  for (const auto& ch : g.panels_ui.book_list->children()) {
    if (auto* heading = dynamic_cast<ui::Label*>(ch.get())) {
      headings.push_back(heading->text());
      continue;
    }
    // An assertion here leaves only this helper, not the test that called it. The callers check
    // the number of rows themselves, which catches a reading that broke off.
    ASSERT_EQ(ch->children().size(), 2u);
    ui::Widget* text = ch->children()[1].get();
    ASSERT_EQ(text->children().size(), 2u);
    rows.push_back({static_cast<ui::Label*>(text->children()[0].get())->text(),
                    static_cast<ui::Label*>(text->children()[1].get())->text()});
  }
}

TEST(PanelsBook, RowsAndCountFollowTheCollection) {
  TestGame t;
  Game& g = *t.game;
  ensure_panels(g);

  g._open_book();
  EXPECT_TRUE(g.panels_ui.book_layer->visible());
  EXPECT_TRUE(g._overlay_open());
  EXPECT_EQ(g.panels_ui.book_title->text(), "DAVE'S LOST & FOUND   0 / 29");
  std::vector<std::string> headings;
  std::vector<BookRow> rows;
  read_book(g, headings, rows);
  // Each job has its heading even when none of its items has been found.
  ASSERT_EQ(headings.size(), content::JOBS.size());
  EXPECT_EQ(headings.front(), content::JOBS[0].title);
  ASSERT_EQ(rows.size(), 29u);
  for (const BookRow& r : rows) {
    EXPECT_EQ(r.name, "???");
    EXPECT_EQ(r.note, "Still lost. Probably Dave's fault.");
  }
  g._close_book();
  EXPECT_FALSE(g._overlay_open());

  // Everything buried in the first two jobs has been dug up; the book is rebuilt, not added to.
  int expected = 0;
  for (int j = 0; j < 2; ++j)
    for (const auto& it : content::JOBS[size_t(j)].items) {
      // The collection is keyed by the item's name, so the string must match the content table
      // exactly.
      g.run.career.collection[std::string(it.name)] = true;
      ++expected;
    }
  // The title checked below has the 6 written out; this fails first and more clearly if the
  // content of those jobs changes.
  ASSERT_EQ(expected, 6);
  g._open_book();
  EXPECT_EQ(g.panels_ui.book_title->text(), "DAVE'S LOST & FOUND   6 / 29");
  headings.clear();
  rows.clear();
  read_book(g, headings, rows);
  // Still 29 after the second opening. Rows added to the old ones would make 58.
  ASSERT_EQ(rows.size(), 29u);
  // Counts straight through the rows while the loops walk jobs and items, which also pins the
  // book's order to that of the content tables.
  size_t k = 0;
  for (size_t j = 0; j < content::JOBS.size(); ++j)
    for (const auto& it : content::JOBS[j].items) {
      const bool found = j < 2;
      EXPECT_EQ(rows[k].name, found ? std::string(it.name) : "???") << k;
      EXPECT_EQ(rows[k].note, found ? std::string(it.msg) : "Still lost. Probably Dave's fault.")
          << k;
      ++k;
    }

  // A restart keeps what was found.
  g._reset_run();
  g._open_book();
  EXPECT_EQ(g.panels_ui.book_title->text(), "DAVE'S LOST & FOUND   6 / 29");
}

TEST(PanelsBook, OpeningEndsAStrokeAndBlocksScrubbing) {
  TestGame t;
  Game& g = *t.game;
  ensure_panels(g);
  // A stroke already under way, set by hand, which opening the book has to end.
  g.run.carry.digging = true;
  g._open_book();
  EXPECT_FALSE(g.run.carry.digging);
  g._on_press({360, 900});
  EXPECT_FALSE(g.run.carry.digging);
  g._close_book();
  // The same point as before, so the closed book is the only thing that can make the difference.
  g._on_press({360, 900});
  EXPECT_TRUE(g.run.carry.digging);
}

TEST(PanelsMenu, TogglesFlipApplyAndSave) {
  TestGame t;
  Game& g = *t.game;
  t.tp.device.mobile = true;
  ensure_panels(g);
  g._open_menu();
  EXPECT_EQ(g.panels_ui.sound_btn->text(), "SOUND\nON");
  EXPECT_EQ(g.panels_ui.buzz_btn->text(), "BUZZ\nON");

  tap(g, g.panels_ui.sound_btn);
  EXPECT_TRUE(g.muted);
  EXPECT_TRUE(t.tp.audio.muted);
  EXPECT_EQ(g.panels_ui.sound_btn->text(), "SOUND\nOFF");

  // Emptied so that only a pulse from this tap could show up; turning vibration off must not buzz.
  t.tp.device.pulses.clear();
  tap(g, g.panels_ui.buzz_btn);
  EXPECT_FALSE(g.buzz_on);
  EXPECT_EQ(g.panels_ui.buzz_btn->text(), "BUZZ\nOFF");
  EXPECT_TRUE(t.tp.device.pulses.empty());

  // Both flags went into the save.
  g.muted = false;
  g.buzz_on = true;
  ASSERT_TRUE(g._load_game(true));
  EXPECT_TRUE(g.muted);
  EXPECT_FALSE(g.buzz_on);
  g._apply_settings();

  // Turning vibration back on buzzes once; sound back on unmutes.
  tap(g, g.panels_ui.buzz_btn);
  EXPECT_TRUE(g.buzz_on);
  EXPECT_EQ(t.tp.device.pulses, std::vector<int>{40});
  tap(g, g.panels_ui.sound_btn);
  EXPECT_FALSE(g.muted);
  EXPECT_FALSE(t.tp.audio.muted);
  EXPECT_EQ(g.panels_ui.sound_btn->text(), "SOUND\nON");
  EXPECT_EQ(g.panels_ui.buzz_btn->text(), "BUZZ\nON");
}

// PATTERNS and CALM MOTION sit under SOUND and BUZZ and come back with the save; the
// developer switches turn them on for one run without writing them into it.
TEST(PanelsMenu, PatternAndCalmTogglesPersistAcrossASave) {
  TestGame t;
  Game& g = *t.game;
  // The menu is opened and laid out before its rectangles are read; they mean nothing until then.
  g._open_menu();
  g.hud->layout();
  EXPECT_EQ(g.panels_ui.patterns_btn->text(), "PATTERNS\nOFF");
  EXPECT_EQ(g.panels_ui.calm_btn->text(), "CALM MOTION\nOFF");
  const Rect sound = g.panels_ui.sound_btn->global_rect(),
             buzz = g.panels_ui.buzz_btn->global_rect();
  const Rect patterns = g.panels_ui.patterns_btn->global_rect(),
             calm = g.panels_ui.calm_btn->global_rect();
  // Equal left edges put PATTERNS in SOUND's column and CALM MOTION in BUZZ's.
  EXPECT_DOUBLE_EQ(patterns.pos.x, sound.pos.x);
  EXPECT_DOUBLE_EQ(calm.pos.x, buzz.pos.x);
  EXPECT_GE(patterns.pos.y, sound.end().y);
  // The extra row of buttons must not push the bottom of the sheet off the screen.
  EXPECT_LE(g.panels_ui.menu_panel->global_rect().end().y, g.viewport.y);

  tap(g, g.panels_ui.patterns_btn);
  tap(g, g.panels_ui.calm_btn);
  EXPECT_TRUE(g.patterns_on);
  EXPECT_TRUE(g.calm_on);
  // The flag for the pictures has to follow the setting as soon as the button is tapped.
  EXPECT_TRUE(g.img_patterns);
  EXPECT_EQ(g.panels_ui.patterns_btn->text(), "PATTERNS\nON");
  EXPECT_EQ(g.panels_ui.calm_btn->text(), "CALM MOTION\nON");

  // A second game on the same platform reads the same files. Nothing here saves by hand, so
  // finding the settings shows that the taps did.
  auto back = std::make_unique<Game>(t.plat);
  back->startup({});
  EXPECT_TRUE(back->patterns_on);
  EXPECT_TRUE(back->calm_on);
  EXPECT_TRUE(back->img_patterns);
  EXPECT_EQ(back->panels_ui.patterns_btn->text(), "PATTERNS\nON");
  EXPECT_EQ(back->panels_ui.calm_btn->text(), "CALM MOTION\nON");
  back->_open_menu();
  // Switched off again, and with that saved as off, so that the next game starts from a save
  // without them.
  tap(*back, back->panels_ui.patterns_btn);
  tap(*back, back->panels_ui.calm_btn);
  EXPECT_FALSE(back->img_patterns);

  auto staged = std::make_unique<Game>(t.plat);
  staged->startup({"--patterns", "--calm"});
  // These two answer for the setting and the switch together, so code that acts on either should
  // ask them and not read patterns_on or calm_on.
  EXPECT_TRUE(staged->_patterns());
  EXPECT_TRUE(staged->_calm());
  EXPECT_TRUE(staged->img_patterns);
  EXPECT_EQ(staged->panels_ui.calm_btn->text(), "CALM MOTION\nON");
  // Saving while the switches are on must write the player's own settings. The game started after
  // it, without switches, shows that both are still off.
  staged->_save_game();
  auto after = std::make_unique<Game>(t.plat);
  after->startup({});
  EXPECT_FALSE(after->patterns_on);
  EXPECT_FALSE(after->calm_on);
}

TEST(PanelsMenu, OpeningDisarmsTheRestart) {
  TestGame t;
  Game& g = *t.game;
  ensure_panels(g);
  g._open_menu();
  EXPECT_TRUE(g._overlay_open());
  EXPECT_EQ(g.panels_ui.restart_btn->text(), "RESTART GAME");
  tap(g, g.panels_ui.restart_btn);
  // The first tap only arms the button and changes its caption; restarting takes a second one.
  EXPECT_GT(g.restart_armed, 0.0);
  EXPECT_EQ(g.panels_ui.restart_btn->text(), "REALLY? TAP AGAIN\n(Lost & Found is kept)");
  g._close_menu();
  EXPECT_FALSE(g._overlay_open());
  g._open_menu();
  // Closing and opening the menu disarms it, so a tap made on an earlier visit can't count as the
  // first of two.
  EXPECT_EQ(g.restart_armed, 0.0);
  EXPECT_EQ(g.panels_ui.restart_btn->text(), "RESTART GAME");

  // Armed and left alone for 3 seconds, the caption comes back by itself.
  tap(g, g.panels_ui.restart_btn);
  // 200 frames at 60 a second are about 3.3 seconds, just past the limit.
  t.frames(200);
  EXPECT_EQ(g.panels_ui.restart_btn->text(), "RESTART GAME");

  // In a daily run the same button leaves the daily, so its caption must not speak of restarting.
  g.run.day.daily = "2025-12-29";
  g._open_menu();
  EXPECT_EQ(g.panels_ui.restart_btn->text(), "LEAVE THE DAILY MOUNTAIN");
  g.run.day.daily.clear();
}

TEST(PanelsMenu, HoldsItsButtonsAndVersion) {
  TestGame t;
  Game& g = *t.game;
  ensure_panels(g);
  for (const char* caption : {"LEADERBOARDS", "SEND FEEDBACK TO VESSIK", "CLOSE"})
    EXPECT_NE(find_button(g.panels_ui.menu_panel, caption), nullptr) << caption;
  bool version = false;
  // Walks the whole panel with a list of widgets still to visit, because the version label may sit
  // at any depth. Its text must match exactly, with the number taken from the game itself.
  std::vector<ui::Widget*> todo{g.panels_ui.menu_panel};
  while (!todo.empty()) {
    ui::Widget* w = todo.back();
    todo.pop_back();
    if (auto* l = dynamic_cast<ui::Label*>(w))
      version |= l->text() == std::string("Quellmark v") + Game::VERSION;
    for (const auto& ch : w->children()) todo.push_back(ch.get());
  }
  EXPECT_TRUE(version);
  g._open_menu();
  tap(g, find_button(g.panels_ui.menu_panel, "CLOSE"));
  EXPECT_FALSE(g.panels_ui.menu_layer->visible());
}

TEST(PanelsStacking, JobDoneUnderTheMenuAndCallAboveIt) {
  TestGame t;
  Game& g = *t.game;
  ensure_panels(g);
  g._open_menu();
  // With no snow left, the next frame finds the job finished and shows the panel, even while the
  // menu is open.
  g.run.job.grid.snow_left = 0;
  t.frames(1);
  ASSERT_TRUE(g.run.job.job_done);
  EXPECT_TRUE(g.panels_ui.done_panel->visible());
  EXPECT_TRUE(g.panels_ui.menu_layer->visible());
  // From bottom to top the order is the job-complete panel, the menu, the ending and the call
  // panel, with the book also under the menu. Later children cover earlier ones, so moving where a
  // panel is added changes which one gets the press.
  EXPECT_LT(index_in_hud(g, g.panels_ui.done_panel), index_in_hud(g, g.panels_ui.menu_layer));
  EXPECT_LT(index_in_hud(g, g.panels_ui.book_layer), index_in_hud(g, g.panels_ui.menu_layer));
  EXPECT_LT(index_in_hud(g, g.panels_ui.menu_layer), index_in_hud(g, g.panels_ui.ending_layer));
  EXPECT_LT(index_in_hud(g, g.panels_ui.ending_layer), index_in_hud(g, g.panels_ui.ring_panel));

  // The menu's sheet takes the press meant for NEXT JOB.
  ui::Button* next = find_button(g.panels_ui.done_panel, "NEXT JOB");
  ASSERT_NE(next, nullptr);
  // Remembered so that the covered tap can be shown to change nothing and the open one to move on
  // by exactly one job.
  const int job = g.run.progress.job_idx;
  tap(g, next);
  EXPECT_EQ(g.run.progress.job_idx, job);
  // Whatever of the menu lay under that press (its leaderboard or feedback
  // button does) is closed again before NEXT JOB is reachable.
  g._close_feedback();
  g._lb_close_pressed();
  g._close_menu();
  tap(g, next);
  EXPECT_EQ(g.run.progress.job_idx, job + 1);
  EXPECT_FALSE(g.panels_ui.done_panel->visible());
}

TEST(PanelsCall, ButtonsReachTheCallFromAboveTheMenu) {
  struct Case {
    const char* button;
    bool answered;
  };
  for (const Case c : {Case{"ANSWER", true}, Case{"DECLINE", false}}) {
    SCOPED_TRACE(c.button);
    TestGame t;
    Game& g = *t.game;
    ensure_panels(g);
    g._open_menu();
    // The call is staged by hand, line, ringing time and panel, so the test needn't wait for one
    // to come.
    g.run.carry.ring_line = "Hello?";
    g.run.progress.ringing = 6.0;
    g.panels_ui.ring_panel->show();
    ui::Button* b = find_button(g.panels_ui.ring_panel, c.button);
    ASSERT_NE(b, nullptr);
    // The menu is open underneath, so the tap only arrives if the call panel really lies above it.
    tap(g, b);
    EXPECT_FALSE(g.panels_ui.ring_panel->visible());
    // Declining adds one to the count and starts no call; answering starts the call and leaves the
    // count at zero.
    EXPECT_EQ(g.run.progress.declines, c.answered ? 0 : 1);
    EXPECT_EQ(g.run.progress.on_call > 0.0, c.answered);
  }
}

TEST(PanelsEnding, ShowsAnimatesAndShakes) {
  TestGame t;
  Game& g = *t.game;
  ensure_panels(g);
  // Index 7 is the eighth and last job, the one the ending follows.
  g.run.progress.job_idx = 7;
  g.run.job.grid.snow_left = 0;
  t.frames(1);
  ASSERT_TRUE(g.panels_ui.done_panel->visible());
  g._show_ending();
  EXPECT_TRUE(g._ending_visible());
  EXPECT_TRUE(g._overlay_open());
  // The ending takes the place of the job-complete panel, so the two are never up together.
  EXPECT_FALSE(g.panels_ui.done_panel->visible());
  t.frames(30);
  // 30 frames at 60 a second.
  EXPECT_NEAR(g.ending_t, 0.5, 1e-6);

  ui::Button* shake = find_button(g.panels_ui.ending_layer, "SHAKE THE GLOBE");
  ASSERT_NE(shake, nullptr);
  tap(g, shake);
  // The shake's time left in seconds. The ending stays up until it has run out.
  EXPECT_DOUBLE_EQ(g.shake_globe, 1.6);
  tap(g, shake);  // a second press during the shake does nothing
  // 100 frames are about 1.67 seconds, a little more than the 1.6 of the shake. When it ends, the
  // overlay closes, the globe counts as finished and the jobs start again from the first.
  t.frames(100);
  EXPECT_FALSE(g._ending_visible());
  EXPECT_EQ(g.run.career.globe, 1);
  EXPECT_EQ(g.run.progress.job_idx, 0);
}

}  // namespace
