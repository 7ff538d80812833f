// Pointer routing, buttons and text fields of the widget kit.
#include <gtest/gtest.h>

#include "tests/support/recording_canvas.h"
#include "ui/ui.h"

namespace {

using platform::Color;
using platform::Vec2;

// A root with a 720 x 1280 viewport, laid out with a recording canvas.
struct Scene {
  // Measures text during layout and keeps the drawing operations when the root is drawn into it.
  testsupport::RecordingCanvas rc;
  ui::Root root;
  // Button names in the order their actions ran, so a test can check both which button fired and
  // how often.
  std::vector<std::string> fired;

  // Adds a button to the given parent, or to the root when there is none; the position counts from
  // that parent. The action keeps a pointer to this Scene, so the Scene must stay where it is
  // while its buttons live.
  ui::Button* button(const std::string& name, Vec2 pos, Vec2 size, ui::Widget* parent = nullptr) {
    auto* b = (parent ? parent : &root)->add<ui::Button>(name, 10);
    b->set_position(pos);
    b->set_size(size);
    b->set_action([this, name] { fired.push_back(name); });
    return b;
  }
  // A press and a release at one point; returns whether the press was taken.
  bool tap(Vec2 p) {
    // Hit testing relies on laid-out rectangles, so widgets added or moved since the last tap need
    // this pass first.
    root.layout(rc);
    bool taken = root.press(p);
    root.release(p);
    return taken;
  }
};

TEST(UiInput, PressesGoToTheTopmostControl) {
  Scene s;
  s.button("A", {0, 0}, {100, 100});
  s.button("B", {50, 50}, {100, 100});
  auto* over = s.root.add<ui::Label>("label over B", 10);  // labels never take presses
  over->set_position({60, 60});
  auto* panel = s.root.add<ui::Panel>();
  panel->set_position({300, 300});
  panel->set_size({200, 200});
  auto* holder = panel->add<ui::Widget>();  // fills the panel inside its margins
  auto* inner = s.button("C", {0, 0}, {50, 50}, holder);

  // B was added after A and lies over it where they overlap, from 50 to 100 on both axes. So (75,
  // 75) goes to B and (25, 25) to A, while (65, 65) passes through the label to B.
  EXPECT_TRUE(s.tap({75, 75}));
  EXPECT_TRUE(s.tap({25, 25}));
  EXPECT_TRUE(s.tap({65, 65}));
  EXPECT_FALSE(s.tap({400, 450}));  // the panel lets it through
  EXPECT_TRUE(s.tap({320, 320}));
  EXPECT_FALSE(s.tap({600, 900}));
  EXPECT_EQ(s.fired, (std::vector<std::string>{"B", "A", "B", "C"}));
  // The lookup goes down through the panel and the holder to the button, not to the first
  // container that covers the point.
  EXPECT_EQ(s.root.widget_at({320, 320}), inner);
}

TEST(UiInput, OverlaysSwallowPressesAndHiddenWidgetsTakeNone) {
  Scene s;
  auto* under = s.button("under", {0, 0}, {720, 1280});
  auto* overlay = s.root.add<ui::Overlay>();
  s.button("close", {100, 100}, {100, 50}, overlay);

  EXPECT_TRUE(s.tap({500, 500}));  // taken by the overlay, nothing fires
  // The wheel is swallowed as well, so nothing beneath an open overlay can scroll.
  EXPECT_TRUE(s.root.wheel({500, 500}, 1));
  EXPECT_TRUE(s.tap({120, 120}));
  EXPECT_EQ(s.fired, (std::vector<std::string>{"close"}));

  overlay->hide();
  // The same point that hit "close" now reaches the button below: hiding the overlay takes its
  // children out of hit testing too.
  EXPECT_TRUE(s.tap({120, 120}));
  under->hide();
  EXPECT_FALSE(s.tap({120, 120}));
  EXPECT_EQ(s.fired, (std::vector<std::string>{"close", "under"}));
}

TEST(UiInput, ButtonFiresOnReleaseInsideOnlyAndNeverWhenDisabled) {
  Scene s;
  auto* b = s.button("B", {0, 0}, {100, 100});
  // The presses below go straight to the root without tap(), so the layout has to be done here.
  s.root.layout(s.rc);

  s.root.press({10, 10});
  EXPECT_EQ(b->state(), ui::Button::Pressed);
  s.root.motion({300, 300});  // dragged off: no longer shown pressed
  EXPECT_EQ(b->state(), ui::Button::Normal);
  // The button still owns the press it took, so the release counts as handled although it lies
  // outside and fires nothing.
  EXPECT_TRUE(s.root.release({300, 300}));
  EXPECT_TRUE(s.fired.empty());

  b->set_disabled(true);
  EXPECT_TRUE(s.tap({10, 10}));  // still taken, so it starts no scrub
  // Activation from code obeys the disabled state just as a tap does.
  b->activate();
  EXPECT_TRUE(s.fired.empty());
  EXPECT_EQ(b->state(), ui::Button::Disabled);

  b->set_disabled(false);
  b->set_action_on_press(true);
  // With this setting the action runs on the press, and the release after it must not run it a
  // second time.
  s.root.press({10, 10});
  EXPECT_EQ(s.fired.size(), 1u);
  s.root.release({10, 10});
  EXPECT_EQ(s.fired.size(), 1u);
}

TEST(UiInput, ButtonPaintsTheLookOfItsState) {
  Scene s;
  auto* b = s.button("GO", {0, 0}, {100, 60});
  const Color fills[4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}, {0.5, 0.5, 0.5, 1}};
  const Color texts[4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0.43, 0.43, 0.43, 1}};
  // The state's own number selects its look here and its expected colors below, so the tables
  // needn't follow the order of the enumerators.
  for (int i = 0; i < 4; ++i) {
    ui::StyleBox box;
    box.fill = fills[i];
    box.margin = ui::Margins::all(6);
    b->set_look(ui::Button::State(i), {box, texts[i]});
  }
  // Draws the tree afresh and returns the colors of the last polygon and the last text. That
  // identifies the button because it is the one widget in the scene.
  auto painted = [&] {
    s.rc.ops.clear();
    s.root.draw(s.rc);
    Color fill{}, text{};
    for (const auto& op : s.rc.ops) {
      if (op.kind == testsupport::DrawOp::Polygon) fill = op.col;
      if (op.kind == testsupport::DrawOp::Text) text = op.col;
    }
    return std::pair{fill, text};
  };
  struct Step {
    std::function<void()> act;
    ui::Button::State state;
  };
  // The steps build on each other: the release ends in Hover, not Normal, because the pointer is
  // still over the button.
  const Step steps[] = {
      {[] {}, ui::Button::Normal},
      {[&] {
         s.root.motion({10, 10});
       },
       ui::Button::Hover},
      {[&] {
         s.root.press({10, 10});
       },
       ui::Button::Pressed},
      {[&] {
         s.root.release({10, 10});
       },
       ui::Button::Hover},
      {[&] { b->set_disabled(true); }, ui::Button::Disabled},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(b->state(), step.state);
    auto [fill, text] = painted();
    EXPECT_EQ(fill, fills[step.state]) << step.state;
    EXPECT_EQ(text, texts[step.state]) << step.state;
  }
}

TEST(UiInput, WrappedCaptionsAndExpandingButtons) {
  Scene s;
  auto* row = s.root.add<ui::HBox>(8.0);
  row->set_size({688, 170});
  std::vector<ui::Button*> bs;
  for (int i = 0; i < 4; ++i) {
    auto* b = row->add<ui::Button>("HIRE KYLE\n+$1.0/s\n$15.00", 20);
    b->set_expand_h(true);
    bs.push_back(b);
  }
  auto* small = s.root.add<ui::Button>("LOST &\nFOUND", 18);
  small->set_min_size({86, 64});
  auto* wrapped = s.root.add<ui::Button>("SHAKE THE GLOBE NOW", 10);
  // The width is fixed and the height of 0 leaves room to grow. "SHAKE THE" has 9 bytes, or 45 px,
  // so even the first two words exceed 40.
  wrapped->set_size({40, 0});
  s.root.layout(s.rc);
  for (auto* b : bs) EXPECT_DOUBLE_EQ(b->size().x, 166.0);  // (688 - 3 * 8) / 4
  // Three buttons and three gaps lie before the last one: 3 * (166 + 8) = 522.
  EXPECT_DOUBLE_EQ(bs[3]->position().x, 522.0);
  EXPECT_EQ(small->size(), Vec2(86, 64));
  // 40 px inside: "SHAKE" "THE" "GLOBE" "NOW" do not pair up at 5 px a byte.
  EXPECT_DOUBLE_EQ(wrapped->size().y, 4 * 12.0);
}

TEST(UiInput, RemovingAPressedWidgetIsSafe) {
  Scene s;
  auto* box = s.root.add<ui::Widget>();
  s.button("B", {0, 0}, {100, 100}, box);
  s.root.layout(s.rc);
  s.root.motion({10, 10});
  EXPECT_TRUE(s.root.press({10, 10}));
  // Destroys the button while the root holds it as both pressed and hovered. The root must forget
  // it in both roles, or the release would reach a dead widget.
  box->clear_children();
  EXPECT_FALSE(s.root.release({10, 10}));
  EXPECT_EQ(s.root.hovered(), nullptr);
  EXPECT_TRUE(s.fired.empty());
}

// A Scene that counts how often the root asks for text input to start and to stop. The hooks point
// back to this object, so it must not move.
struct Keyboard : Scene {
  int starts = 0;
  int stops = 0;
  Keyboard() {
    root.on_start_text_input = [this] { ++starts; };
    root.on_stop_text_input = [this] { ++stops; };
  }
};

TEST(UiText, FocusFollowsPressesAndCallsTheHooks) {
  Keyboard k;
  auto* field = k.root.add<ui::TextField>(24);
  field->set_size({300, 50});
  k.button("SEND", {0, 400}, {100, 50});

  EXPECT_FALSE(k.root.text_input("x"));  // nothing focused
  EXPECT_TRUE(k.tap({10, 10}));
  EXPECT_TRUE(field->has_focus());
  EXPECT_EQ(k.starts, 1);
  EXPECT_TRUE(k.tap({10, 410}));  // a button leaves the focus alone
  EXPECT_TRUE(field->has_focus());
  EXPECT_FALSE(k.tap({600, 900}));  // a press on nothing takes it away
  EXPECT_FALSE(field->has_focus());
  EXPECT_EQ(k.stops, 1);

  // Focus taken from code calls the same start hook as a press does.
  field->grab_focus();
  EXPECT_EQ(k.starts, 2);
  // Hiding the focused field drops its focus and calls the stop hook, so the text that follows
  // finds no taker.
  field->hide();
  EXPECT_FALSE(k.root.text_input("x"));
  EXPECT_EQ(k.stops, 2);
  EXPECT_EQ(field->text(), "");
}

TEST(UiText, OneLineFieldEditing) {
  Keyboard k;
  auto* field = k.root.add<ui::TextField>(24);
  std::vector<std::string> submitted;
  field->set_on_submit([&](const std::string& t) { submitted.push_back(t); });
  // The limit counts code points, not bytes: "héllo" takes 6 bytes and still fits.
  field->set_max_length(5);
  field->grab_focus();

  struct Step {
    std::function<void()> act;
    const char* text;
    const char* composition;
  };
  // Each step continues from the text the previous one left. Text being composed is kept apart
  // from the field's text until text_input() commits it and clears the composition. After "hか"
  // there is room for three more code points, so "abcdef" is cut to "abc". The nine backspaces at
  // the end outnumber the five code points, and the surplus does nothing.
  const Step steps[] = {
      {[&] { k.root.text_input("héllo wörld"); }, "héllo", ""},  // cut at 5 code points
      {[&] { k.root.key(ui::Key::Backspace); }, "héll", ""},
      {[&] {
         k.root.key(ui::Key::Backspace);
         k.root.key(ui::Key::Backspace);
       },
       "hé", ""},
      {[&] { k.root.key(ui::Key::Backspace); }, "h", ""},    // both bytes of é
      {[&] { k.root.text_editing("ka"); }, "h", "ka"},       // not text yet
      {[&] { k.root.key(ui::Key::Backspace); }, "h", "ka"},  // the IME's own
      {[&] { k.root.text_input("か\n"); }, "hか", ""},       // no line breaks here
      {[&] { k.root.key(ui::Key::Enter); }, "hか", ""},
      {[&] { k.root.text_input("abcdef"); }, "hかabc", ""},
      {[&] {
         for (int i = 0; i < 9; ++i) k.root.key(ui::Key::Backspace);
       },
       "", ""},
  };
  for (const auto& step : steps) {
    step.act();
    EXPECT_EQ(field->text(), step.text);
    EXPECT_EQ(field->composition(), step.composition);
  }
  // One entry shows that the Enter key submitted, while the line break inside the committed text
  // did not.
  EXPECT_EQ(submitted, (std::vector<std::string>{"hか"}));
  // Text set from code is cut to the same limit as typed text.
  field->set_text("a very long name");
  EXPECT_EQ(field->text(), "a ver");
}

TEST(UiText, MultiLineFieldTakesLineBreaks) {
  Keyboard k;
  auto* area = k.root.add<ui::TextArea>(26);
  area->set_placeholder("Type here...");
  area->set_size({400, 260});
  k.tap({10, 10});
  EXPECT_EQ(k.starts, 1);
  k.root.text_input("one");
  // Here Enter adds a line break to the text, where the one-line field submits.
  k.root.key(ui::Key::Enter);
  k.root.text_input("two");
  EXPECT_EQ(area->text(), "one\ntwo");
  k.root.key(ui::Key::Escape);
  EXPECT_FALSE(area->has_focus());
  EXPECT_EQ(k.stops, 1);
}

}  // namespace
