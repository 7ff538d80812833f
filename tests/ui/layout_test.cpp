// Layout of the widget kit: wrapping, stacks, panels around their content and
// the scroll area's limits. Text is measured by the recording canvas at
// 0.5 * size px per byte, so at size 10 a byte is 5 px and a line 12 px.
#include <gtest/gtest.h>

#include "tests/support/recording_canvas.h"
#include "ui/ui.h"

namespace {

using platform::Vec2;

// Checks the sizes and positions that a layout pass gives to widgets. A test builds a tree under
// its own root, sets sizes or minimums, calls layout() and reads the geometry back, with positions
// counted from the parent. After a change it calls layout() again before it looks at the result.
// Wrapping and horizontal stacks are driven by tables whose rows hold the input and the expected
// geometry, while the other tests follow one tree through its changes.
struct WrapCase {
  const char* text;
  double width;
  std::vector<std::string> lines;
};

TEST(UiLayout, LabelWrapsAtWordBoundaries) {
  // "aaa bbb" measures 35 px, so it stays on one line at 40 and breaks at 34. Spaces inside a line
  // are kept, and an empty line counts as a line of its own.
  const WrapCase cases[] = {
      {"aaa bbb ccc", 40, {"aaa bbb", "ccc"}},
      {"aaa bbb ccc", 34, {"aaa", "bbb", "ccc"}},
      {"a\nb c", 100, {"a", "b c"}},
      {"toolongword x", 20, {"toolongword", "x"}},  // a word is never cut
      {"a  b", 100, {"a  b"}},
      {"one two\n\nthree", 100, {"one two", "", "three"}},
  };
  for (const auto& tc : cases) {
    testsupport::RecordingCanvas rc;
    ui::Root root;
    auto* l = root.add<ui::Label>(tc.text, 10);
    l->set_wrap(true);
    // The height of 0 is only a lower bound; layout raises it to 12 px for each line.
    l->set_size({tc.width, 0});
    root.layout(rc);
    EXPECT_EQ(l->lines(), tc.lines) << tc.text;
    EXPECT_DOUBLE_EQ(l->size().y, 12.0 * double(tc.lines.size())) << tc.text;
  }
}

TEST(UiLayout, LabelMinimumWidths) {
  testsupport::RecordingCanvas rc;
  ui::Root root;
  auto* plain = root.add<ui::Label>("ab\nabcd", 10);
  auto* wrapped = root.add<ui::Label>("ab abcd", 10);
  wrapped->set_wrap(true);
  auto* wide = root.add<ui::Label>("ab abcd", 10);
  wide->set_wrap(true);
  wide->set_min_size({544, 0});
  // None of the labels was given a size, so their widths come from content or minimum. "abcd"
  // takes 20 px in the first two; the whole of "ab abcd" takes 35, which wraps at 20 and fits
  // easily in 544.
  root.layout(rc);
  EXPECT_DOUBLE_EQ(plain->size().x, 20.0);    // widest line
  EXPECT_DOUBLE_EQ(wrapped->size().x, 20.0);  // widest word
  EXPECT_EQ(wrapped->lines().size(), 2u);
  EXPECT_DOUBLE_EQ(wide->size().x, 544.0);
  EXPECT_EQ(wide->lines().size(), 1u);
}

TEST(UiLayout, WrapCanBreakInsideWordsAtCodePoints) {
  testsupport::RecordingCanvas rc;
  platform::Font f;
  // The last argument allows breaks inside a word that is wider than the line: 20 px hold four
  // bytes.
  EXPECT_EQ(ui::wrap_text(rc, f, 10, "abcdefgh", 20, true),
            (std::vector<std::string>{"abcd", "efgh"}));
  // Each "é" is two bytes (10 px): never split between its bytes.
  EXPECT_EQ(ui::wrap_text(rc, f, 10, "ééé", 15, true), (std::vector<std::string>{"é", "é", "é"}));
  // A word that doesn't fit moves to a new line before it is cut. "ab c" would fill the 20 px
  // exactly, yet "cdefgh" starts on its own line.
  EXPECT_EQ(ui::wrap_text(rc, f, 10, "ab cdefgh", 20, true),
            (std::vector<std::string>{"ab", "cdef", "gh"}));
}

// One row of children and the geometry expected for them; xs and widths follow the order of kids.
struct StackCase {
  const char* name;
  std::vector<std::pair<double, bool>> kids;  // minimum width, expands
  ui::Align alignment;
  std::vector<double> xs, widths;
};

TEST(UiLayout, HorizontalStackSharesRoomWithSeparation) {
  // Of 300 px, two gaps leave 280, and the fixed child leaves 230, or 115 for each of two
  // expanding ones. A minimum of 200 exceeds that share and is kept, so the last child gets the
  // remaining 30. Without expanding children the spare room goes around the group: 50 + 10 + 50
  // leaves 190, all in front for End and half of it, 95, for Center.
  const StackCase cases[] = {
      {"equal shares",
       {{50, false}, {20, true}, {20, true}},
       ui::Align::Begin,
       {0, 60, 185},
       {50, 115, 115}},
      {"big minimum kept",
       {{50, false}, {200, true}, {20, true}},
       ui::Align::Begin,
       {0, 60, 270},
       {50, 200, 30}},
      {"centred group", {{50, false}, {50, false}}, ui::Align::Center, {95, 155}, {50, 50}},
      {"end group", {{50, false}, {50, false}}, ui::Align::End, {190, 250}, {50, 50}},
  };
  for (const auto& tc : cases) {
    testsupport::RecordingCanvas rc;
    ui::Root root;
    auto* row = root.add<ui::HBox>(10.0);
    row->set_size({300, 40});
    row->set_alignment(tc.alignment);
    std::vector<ui::Widget*> kids;
    for (auto [w, expand] : tc.kids) {
      auto* k = row->add<ui::Widget>();
      k->set_min_size({w, 10});
      k->set_expand_h(expand);
      kids.push_back(k);
    }
    root.layout(rc);
    for (size_t i = 0; i < kids.size(); ++i) {
      EXPECT_DOUBLE_EQ(kids[i]->position().x, tc.xs[i]) << tc.name << " #" << i;
      EXPECT_DOUBLE_EQ(kids[i]->size().x, tc.widths[i]) << tc.name << " #" << i;
      EXPECT_DOUBLE_EQ(kids[i]->size().y, 40.0) << tc.name;  // Fill across
    }
  }
}

TEST(UiLayout, StackCrossAlignmentAndHiddenChildren) {
  testsupport::RecordingCanvas rc;
  ui::Root root;
  auto* col = root.add<ui::VBox>(5.0);
  col->set_size({100, 0});
  auto* a = col->add<ui::Widget>();
  a->set_min_size({40, 30});
  a->set_align_h(ui::Align::Center);
  auto* gone = col->add<ui::Widget>();
  // Tall enough that the sizes below would be far off if the hidden child were counted.
  gone->set_min_size({10, 500});
  gone->hide();
  auto* b = col->add<ui::Widget>();
  b->set_min_size({10, 40});
  b->set_align_h(ui::Align::End);
  root.layout(rc);
  // Centered in the 100 px column: (100 - 40) / 2 = 30. The other child ends at the right edge, at
  // 100 - 10 = 90, and starts one gap below, at 30 + 5 = 35.
  EXPECT_EQ(a->position(), Vec2(30, 0));
  EXPECT_EQ(a->size(), Vec2(40, 30));
  EXPECT_EQ(b->position(), Vec2(90, 35));
  EXPECT_DOUBLE_EQ(col->size().y, 75.0);  // 30 + 5 + 40; the hidden child takes no room
}

TEST(UiLayout, PanelShrinksToContentPlusMargins) {
  testsupport::RecordingCanvas rc;
  ui::Root root;
  auto* panel = root.add<ui::Panel>(ui::sticker({1, 1, 1, 1}));
  panel->set_position({20, 200});
  auto* text = panel->add<ui::Label>("aaaa bbbb cccc dddd", 10);
  text->set_wrap(true);
  text->set_min_size({100, 0});
  // The text has 19 bytes, or 95 px, and fits on one line at its minimum width of 100.
  root.layout(rc);
  EXPECT_EQ(panel->size(), Vec2(128, 40));  // 100 x 12 plus 14 on every side
  EXPECT_EQ(text->position(), Vec2(14, 14));

  text->set_text("aaaa bbbb cccc dddd eeee ffff");
  root.layout(rc);
  EXPECT_EQ(panel->size(), Vec2(128, 52));  // two lines now

  // A requested width stays; the height still follows the content, and a
  // later shrink goes back to the content's size.
  panel->set_size({680, 0});
  root.layout(rc);
  EXPECT_EQ(panel->size(), Vec2(680, 40));
  // The panel's margins take 28 of the 680 px. The 145 px text fits in what is left, so it is back
  // on one line.
  EXPECT_DOUBLE_EQ(text->size().x, 652.0);
  panel->shrink_to_content();
  root.layout(rc);
  EXPECT_EQ(panel->size(), Vec2(128, 52));
}

TEST(UiLayout, FillParentWithInsets) {
  testsupport::RecordingCanvas rc;
  ui::Root root;
  root.set_viewport({720, 1560});
  auto* sheet = root.add<ui::Overlay>();
  auto* inner = sheet->add<ui::Widget>();
  // The second inset is the top one. The width becomes 720 - 40 - 40 = 640 and the height 1560 -
  // 100 - 40 = 1420.
  inner->set_fill_parent(true, {40, 100, 40, 40});
  root.layout(rc);
  EXPECT_EQ(sheet->size(), Vec2(720, 1560));
  EXPECT_EQ(inner->global_rect(), (platform::Rect{{40, 100}, {640, 1420}}));
}

TEST(UiLayout, ScrollAreaClampsWheelAndDrag) {
  testsupport::RecordingCanvas rc;
  ui::Root root;
  auto* area = root.add<ui::ScrollArea>();
  area->set_position({0, 100});
  area->set_size({200, 300});
  auto* list = area->add<ui::VBox>();
  list->set_min_size({0, 1000});
  root.layout(rc);
  // The range is what the view can't show: 1000 - 300 = 700.
  EXPECT_DOUBLE_EQ(area->max_scroll(), 700.0);

  EXPECT_TRUE(root.wheel({50, 200}, -100));  // far toward the user: to the end
  EXPECT_DOUBLE_EQ(area->scroll(), 700.0);
  // Scrolling moves the content up by the same distance.
  EXPECT_DOUBLE_EQ(list->position().y, -700.0);
  root.wheel({50, 200}, 5);
  // Five steps the other way take off 300, which makes a wheel step 60 px.
  EXPECT_DOUBLE_EQ(area->scroll(), 400.0);
  EXPECT_FALSE(root.wheel({50, 50}, 5));  // outside the area
  EXPECT_DOUBLE_EQ(area->scroll(), 400.0);

  // The press starts a drag from a scroll of 400; moving up by 100 px adds 100.
  EXPECT_TRUE(root.press({50, 350}));
  root.motion({50, 250});  // dragging up shows what lies below
  EXPECT_DOUBLE_EQ(area->scroll(), 500.0);
  // The drag goes on although the pointer has left the area. It would lead to -250, so the scroll
  // stops at 0.
  root.motion({50, 1000});
  EXPECT_DOUBLE_EQ(area->scroll(), 0.0);
  root.release({50, 1000});

  area->set_scroll(1e9);
  EXPECT_DOUBLE_EQ(area->scroll(), 700.0);
  list->set_min_size({0, 200});  // content shorter than the view
  // Layout has to pull the old scroll of 700 back into range, because the shorter content leaves
  // nothing to scroll.
  root.layout(rc);
  EXPECT_DOUBLE_EQ(area->scroll(), 0.0);
  EXPECT_DOUBLE_EQ(area->max_scroll(), 0.0);
}

}  // namespace
