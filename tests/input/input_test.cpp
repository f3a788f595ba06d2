// Hit testing and input routing on a device without a window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/engine/input.h"
#include "tests/support/canvas_scene.h"

namespace {

using eng::Vector2;

// Buttons and fields that write what they heard into `events`.
struct Scene : testsupport::CanvasScene {
  std::vector<std::string> events;

  eng::Button* button(const std::string& name, float cx, float cy, float w = 200, float h = 200) {
    auto* b = place(name, cx, cy, w, h)->AddComponent<eng::Button>();
    b->onClick.AddListener([this, name] { events.push_back("click:" + name); });
    return b;
  }
  eng::InputField* field(const std::string& name, float cx, float cy) {
    auto* f = place(name, cx, cy, 300, 80)->AddComponent<eng::InputField>();
    f->onEndEdit.AddListener([this, name](const std::string& s) { events.push_back("end:" + name + "=" + s); });
    return f;
  }
};

struct HitTestScene : Scene {
  HitTestScene() {
    button("A", 200, 1700);
    button("B", 250, 1700);  // later sibling over A
    button("C", 800, 1700, 100, 100);
    place("Panel", 800, 1700, 400, 400)->AddComponent<eng::Image>();  // blocks C
    button("D", 200, 1200);
    place("Glass", 200, 1200, 400, 400)->AddComponent<eng::Image>()->raycastTarget = false;
    button("E", 800, 1200);
    place("Icon", 0, 0, 300, 100, device.FindPath("Canvas/E"))->AddComponent<eng::Image>();  // sticks out of E
    button("F", 200, 700);
    button("G", 200, 700)->gameObject()->SetActive(false);
    button("R", 800, 700, 400, 40)->transform().rotation = 90;
    button("M", 200, 300);
    button("N", 200, 300)->interactable = false;  // over M
  }
};

TEST(HitTest, FindsTheTopmostReceiverRespectingBlockersAndState) {
  HitTestScene s;
  struct Case {
    Vector2 point;
    const char* expected;  // "" for nothing
  } cases[] = {
      {{120, 1700}, "A"},   // only A
      {{200, 1700}, "B"},   // both: the later sibling wins
      {{800, 1700}, ""},    // C under the raycast panel
      {{950, 1850}, ""},    // the panel alone
      {{200, 1200}, "D"},   // glass without raycast lets it through
      {{930, 1200}, "E"},   // the icon outside E's own rectangle still presses E
      {{200, 700}, "F"},    // G on top is inactive
      {{800, 850}, "R"},    // rotated: tall and thin
      {{950, 700}, ""},     // would be inside R without the rotation
      {{200, 300}, "N"},    // not interactable, still on top
      {{540, 100}, ""},
  };
  for (const auto& c : cases) {
    auto* hit = eng::HitTest(s.device, c.point);
    EXPECT_EQ(hit ? hit->name() : "", c.expected) << c.point.x << "," << c.point.y;
  }
}

TEST(HitTest, ClickPressesOnlyWhatTheHitTestFinds) {
  HitTestScene s;
  for (Vector2 p : {Vector2{200, 1700}, Vector2{800, 1700}, Vector2{930, 1200}, Vector2{200, 300}, Vector2{540, 100}})
    eng::Click(s.device, p);
  // The blocked C and the buttons under the non-interactable N never run.
  EXPECT_EQ(s.events, (std::vector<std::string>{"click:B", "click:E"}));
}

TEST(Click, FlipsAToggleThroughItsChildGraphic) {
  Scene s;
  auto* go = s.place("Toggle", 540, 960, 100, 100);
  auto* toggle = go->AddComponent<eng::Toggle>();
  s.place("Background", 0, 0, 100, 100, go)->AddComponent<eng::Image>();
  std::vector<bool> values;
  toggle->onValueChanged.AddListener([&](bool on) { values.push_back(on); });
  eng::Click(s.device, {540, 960});
  eng::Click(s.device, {580, 1000});
  eng::Click(s.device, {700, 960});  // outside
  EXPECT_EQ(values, (std::vector<bool>{true, false}));
}

TEST(Click, ListenersRunWithTheDeviceCurrent) {
  Scene s;
  eng::Device* current = nullptr;
  s.button("B", 540, 960)->onClick.AddListener([&] { current = eng::Device::currentOrNull(); });
  ASSERT_NE(eng::Click(s.device, {540, 960}), nullptr);
  EXPECT_EQ(current, &s.device);
}

TEST(Keyboard, TextGoesToTheFocusedFieldAndFocusMovesWithClicks) {
  Scene s;
  auto* name = s.field("Name", 540, 1200);
  auto* code = s.field("Code", 540, 1000);
  s.button("OK", 540, 600);

  EXPECT_FALSE(eng::TypeText(s.device, "x"));  // nobody has the focus
  eng::Click(s.device, {540, 1200});
  EXPECT_EQ(eng::FocusedField(s.device), name);
  EXPECT_TRUE(eng::TypeText(s.device, "Ali"));
  EXPECT_TRUE(eng::KeyBackspace(s.device));
  eng::Click(s.device, {540, 1000});
  EXPECT_FALSE(name->focused);
  EXPECT_TRUE(code->focused);
  eng::TypeText(s.device, "42");
  eng::Click(s.device, {540, 600});  // the field's edit ends before the button acts
  EXPECT_FALSE(eng::TypeText(s.device, "9"));
  EXPECT_FALSE(eng::KeyBackspace(s.device));

  EXPECT_EQ(name->text(), "Al");
  EXPECT_EQ(code->text(), "42");
  EXPECT_EQ(s.events, (std::vector<std::string>{"end:Name=Al", "end:Code=42", "click:OK"}));
}

TEST(Keyboard, FieldsThatCannotTakeKeysAreSkipped) {
  Scene s;
  auto* locked = s.field("Locked", 540, 1200);
  locked->interactable = false;
  auto* hidden = s.field("Hidden", 540, 1000);

  eng::Click(s.device, {540, 1200});
  EXPECT_FALSE(locked->focused);
  EXPECT_EQ(eng::FocusedField(s.device), nullptr);

  eng::Click(s.device, {540, 1000});
  hidden->gameObject()->SetActive(false);
  EXPECT_FALSE(eng::TypeText(s.device, "x"));
  EXPECT_EQ(hidden->text(), "");
}

TEST(Keyboard, SubmitEndsTheEdit) {
  Scene s;
  auto* f = s.field("Name", 540, 1200);
  EXPECT_FALSE(eng::KeySubmit(s.device));
  eng::Click(s.device, {540, 1200});
  eng::TypeText(s.device, "Sara");
  EXPECT_TRUE(eng::KeySubmit(s.device));
  EXPECT_FALSE(f->focused);
  EXPECT_EQ(s.events, (std::vector<std::string>{"end:Name=Sara"}));
}

TEST(PressPath, PressesByPathAndReportsWhatCannotBePressed) {
  HitTestScene s;
  auto* f = s.field("Field", 540, 100);
  struct Case {
    const char* path;
    bool acted;
  } cases[] = {
      {"Canvas/C", true},      // under the panel: a path press skips hit testing
      {"Canvas/N", false},     // not interactable
      {"Canvas/G", false},     // inactive
      {"Canvas/E/Icon", false},  // no receiver
      {"Canvas/Missing", false},
      {"Nowhere/C", false},
      {"Canvas/Field", true},
  };
  for (const auto& c : cases) EXPECT_EQ(eng::PressPath(s.device, c.path), c.acted) << c.path;
  EXPECT_TRUE(f->focused);
  EXPECT_EQ(s.events, (std::vector<std::string>{"click:C"}));
}

}  // namespace
