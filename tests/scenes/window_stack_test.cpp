// The window stack: the window shown last lies over its siblings, whatever order the layout
// built them in, and takes the pointer.
#include <gtest/gtest.h>

#include "platform/engine/input.h"
#include "scenes/game/ui.h"

namespace {

using namespace game_scene::ui;

TEST(WindowStack, TheWindowShownLastIsOnTopAndTakesThePointer) {
  eng::Device device;
  eng::DeviceScope scope(device);
  auto* canvas = device.CreateObject("Canvas");
  canvas->transform().Stretch();
  int pressed[2] = {0, 0};
  eng::GameObject* windows[2];
  for (int i = 0; i < 2; ++i) {
    windows[i] = Dimmer(canvas, "Window" + std::to_string(i));
    TextButton(windows[i], "OK", {0, 0}, {300, 100}, "OK", palette::kGreen, [&pressed, i] { ++pressed[i]; });
    windows[i]->SetActive(false);
  }
  device.Frame(0.1f);
  auto top = [&] { return canvas->children().back().get(); };
  const eng::Vector2 centre{540, 960};
  // The second one was built last; shown first and then the first one, the first is on top.
  for (int shown : {1, 0}) {
    windows[shown]->SetActive(true);
    device.Frame(0.1f);
    EXPECT_EQ(top(), windows[shown]);
  }
  eng::Click(device, centre);
  EXPECT_EQ(pressed[0], 1);
  EXPECT_EQ(pressed[1], 0);
  // Hidden and shown again, the second comes back over the first.
  windows[1]->SetActive(false);
  windows[1]->SetActive(true);
  device.Frame(0.1f);
  EXPECT_EQ(top(), windows[1]);
  eng::Click(device, centre);
  EXPECT_EQ(pressed[1], 1);
  // Shown from inside a frame, it goes on top at the start of the next one.
  windows[0]->SetActive(false);
  device.Post([&] { windows[0]->SetActive(true); });
  device.Frame(0.1f);
  EXPECT_EQ(top(), windows[1]);
  device.Frame(0.1f);
  EXPECT_EQ(top(), windows[0]);
  // A window destroyed before its move is due is left alone.
  windows[1]->SetActive(false);
  device.Post([&] {
    windows[1]->SetActive(true);
    device.Destroy(windows[1]);
  });
  device.Frame(0.1f);
  device.Frame(0.1f);
  EXPECT_EQ(top(), windows[0]);
}

}  // namespace
