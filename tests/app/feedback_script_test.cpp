// What the player is told after an action, by the labels on screen: the free-coins video that
// is not loaded yet or closed early, the wheel's prize only once the wheel stops, a completed
// purchase, a rating without a store, a shared room code, a search's time and its cancel, and
// what a private room waits for.
#include <gtest/gtest.h>

#include <fstream>

#include "client_run.h"

namespace {

using apptest::ClientHome;

int CoinsIn(const ClientHome& home, const std::string& dump) {
  return apptest::CoinsIn(apptest::TextOf(home.path / dump, "CoinsText"));
}

// Whether the object `name` in a dump has a button that can be pressed.
bool Pressable(const nlohmann::json& node, const std::string& name) {
  if (node.is_object() && node.value("name", "") == name && node.contains("button")) return node["button"].value("interactable", false);
  for (const char* k : {"objects", "children"})
    if (node.is_object() && node.contains(k))
      for (auto& c : node[k])
        if (Pressable(c, name)) return true;
  return false;
}

TEST(FeedbackScript, VideosWheelPurchasesAndRatingSayWhatHappened) {
  ClientHome home("feedback");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
wait 3
click FreeCoinsButton
wait-text "Simulated ad" 5
wait 1
click Close
wait-text "Watch the video to the end" 5
wait 3
click Wheel
wait 601
click Spin
wait 1
dump spinning.json
wait-text "You won" 8
wait 1
dump stopped.json
click Close
wait 3
click Shop
click Coins
wait 0.5
click 0,99 €
wait-text "Simulated store" 5
click Buy
wait-text "Purchase complete: +5 000" 5
click Close
click Rate us
click "Rate now"
wait-text "Not available yet" 2
)");
  ASSERT_EQ(run.status, 0) << run.output;
  // While the wheel turns the purse still shows what it was; the prize counts in at the stop.
  EXPECT_EQ(CoinsIn(home, "spinning.json"), 5000);
  EXPECT_GT(CoinsIn(home, "stopped.json"), 5000);
}

TEST(FeedbackScript, WithoutAVideoLoadedTheFreeCoinsButtonSaysSo) {
  ClientHome home("novideo");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  std::ofstream(home.path / "parvani-settings.json")
      << R"({"SimulatedAds": {"classic": {"fillRate": 0}, "video": {"fillRate": 0}, "mediation": {"fillRate": 0}}})";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
wait 3
click FreeCoinsButton
wait-text "No video yet" 2
expect-no-text "Simulated ad"
)");
  ASSERT_EQ(run.status, 0) << run.output;
}

TEST(FeedbackScript, SearchesAndPrivateRoomsSayWhatTheyWaitFor) {
  ClientHome home("waits");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
click 2 Players
click Play
wait-text "Searching 0:0" 5
wait 2.2
expect-text "Searching 0:02"
click Cancel
expect-text Cancelling...
wait 4
expect-no-text Cancelling...
click Close
click Private Room
click Create
wait-text "Invite friends or share the code" 5
expect-text "Free seat"
expect-no-text "Searching"
wait 1
click Share
wait-text "Saved to the share folder" 2
click Leave
wait 1
click Close
click + 15 000
wait-text "Linking your social account" 5
dump linking.json
)");
  ASSERT_EQ(run.status, 0) << run.output;
  auto dump = nlohmann::json::parse(apptest::ReadAll(home.path / "linking.json"), nullptr, false);
  EXPECT_FALSE(Pressable(dump, "FacebookLinkButton")) << "the link button waits while a link runs";
}

}  // namespace
