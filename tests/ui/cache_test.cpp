// Cached painting: widgets repaint their surfaces only when what they show
// changes, and an unchanged tree costs one surface copy per widget.
#include <gtest/gtest.h>

#include "tests/support/recording_canvas.h"
#include "tests/ui/fake_graphics.h"
#include "ui/ui.h"

namespace {

using testsupport::DrawOp;

struct Hud {
  uitest::FakeGraphics g;
  ui::Root root{&g};
  testsupport::RecordingCanvas frame;

  // Draws one frame; returns the repaints it caused.
  int draw() {
    int before = g.repaints;
    frame.ops.clear();
    root.draw(frame);
    return g.repaints - before;
  }
};

TEST(UiCache, UnchangedWidgetsAreNotRepainted) {
  Hud h;
  auto* cash = h.root.add<ui::Label>("$0.00", 64);
  cash->set_outline(12);
  auto* panel = h.root.add<ui::Panel>(ui::sticker({1, 1, 1, 1}));
  panel->set_position({0, 200});
  panel->add<ui::Label>("a toast", 26);
  auto* btn = h.root.add<ui::Button>("MENU", 18);
  btn->set_position({500, 0});
  btn->set_min_size({86, 64});

  EXPECT_EQ(h.draw(), 4);  // cash, panel, its label, the button
  int made = h.g.made;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(h.draw(), 0);
    EXPECT_EQ(h.frame.count(DrawOp::Surface), 4u);
    EXPECT_EQ(h.frame.count(DrawOp::OutlinedText), 0u);
  }
  EXPECT_EQ(h.g.made, made);

  cash->set_text("$0.00");  // same text
  EXPECT_EQ(h.draw(), 0);
  cash->set_text("$0.01");
  EXPECT_EQ(h.draw(), 1);
  EXPECT_EQ(h.g.made, made);  // same size class: the surface is reused
  h.root.motion({510, 10});
  EXPECT_EQ(h.draw(), 1);  // the button shows its hover look
  h.root.motion({510, 20});
  EXPECT_EQ(h.draw(), 0);
  cash->set_opacity(0.3);
  EXPECT_EQ(h.draw(), 0);                        // opacity applies to the copy
  EXPECT_DOUBLE_EQ(h.frame.ops[1].extra2, 0.3);  // after the transform
}

TEST(UiCache, HighDensityCanvasesGetSharperSurfaces) {
  Hud h;
  auto* l = h.root.add<ui::Label>("MENU", 20);
  l->set_position({10.25, 0});
  EXPECT_EQ(h.draw(), 1);
  h.frame.ops.clear();
  h.root.draw(h.frame, 2.0);  // a new scale repaints at twice the pixels
  EXPECT_EQ(h.g.repaints, 2);
  const DrawOp& copy = h.frame.ops[1];
  EXPECT_EQ(copy.kind, DrawOp::Surface);
  EXPECT_EQ(copy.points[1], platform::Vec2(0.5, 0.5));
  EXPECT_DOUBLE_EQ(copy.points[0].x * 2.0, std::round(copy.points[0].x * 2.0));  // whole pixels
}

TEST(UiCache, ProgressBarRepaintsOnlyVisibleChanges) {
  Hud h;
  auto* bar = h.root.add<ui::ProgressBar>(ui::sticker({1, 1, 1, 1}, 10), ui::StyleBox{});
  bar->set_size({672, 28});
  EXPECT_EQ(h.draw(), 1);
  bar->set_value(0.0001);  // far below a quarter pixel
  EXPECT_EQ(h.draw(), 0);
  bar->set_value(0.5);
  EXPECT_EQ(h.draw(), 1);
  EXPECT_DOUBLE_EQ(bar->ratio(), 0.5);
  bar->set_range(0, 200);
  bar->set_value(300);
  EXPECT_DOUBLE_EQ(bar->ratio(), 1.0);
}

TEST(UiCache, DrawAreaRunsItsCallbackOnRequest) {
  Hud h;
  int calls = 0;
  platform::Vec2 seen;
  auto* face = h.root.add<ui::DrawArea>(
      [&](platform::Canvas&, platform::Vec2 size) {
        ++calls;
        seen = size;
      },
      platform::Vec2{84, 84});
  h.draw();
  h.draw();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, platform::Vec2(84, 84));
  face->queue_redraw();
  h.draw();
  EXPECT_EQ(calls, 2);
  face->set_cached(false);
  h.draw();
  h.draw();
  EXPECT_EQ(calls, 4);
}

TEST(UiCache, ScrollAreaRepaintsItsViewOnlyWhenScrolledOrChanged) {
  Hud h;
  auto* cash = h.root.add<ui::Label>("$0.00", 64);
  cash->set_position({0, 400});
  auto* area = h.root.add<ui::ScrollArea>();
  area->set_size({600, 300});
  auto* list = area->add<ui::VBox>(10.0);
  std::vector<ui::Label*> rows;
  for (int i = 0; i < 20; ++i) rows.push_back(list->add<ui::Label>("row", 24));
  EXPECT_EQ(h.draw(), 1 + 1 + 8);  // the cash, the view and the eight rows in it
  EXPECT_EQ(h.draw(), 0);
  EXPECT_EQ(h.frame.count(DrawOp::Surface), 2u);  // the cash and the view
  area->set_scroll(100);
  EXPECT_EQ(h.draw(), 1 + 3);  // the view, and three rows that came into it
  EXPECT_EQ(h.draw(), 0);
  rows[5]->set_text("ROW");
  EXPECT_EQ(h.draw(), 2);    // the row and the view
  rows[0]->set_text("ROW");  // scrolled out of sight: the view repaints, the row waits
  EXPECT_EQ(h.draw(), 1);
  cash->set_text("$0.01");  // a new layout pass, but nothing in the view moved
  EXPECT_EQ(h.draw(), 1);
  h.root.hide();
  EXPECT_EQ(h.draw(), 0);
  EXPECT_TRUE(h.frame.ops.size() <= 1u);  // at most the transform
}

}  // namespace
