// A guest goes through the economy as a player does, by the labels on screen: the free wheel
// pays its sector once, a chat set bought in the shop shows in the next match's chat window, a
// coin pack is bought through the store's sheet, a watched video pays 250; opening the shop,
// the friends list or the table screen shows no interstitial, leaving a match shows one, and
// the next one comes only after the pacing's minutes. A price above the purse opens the shop's
// own dialog over the shop.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "client_run.h"

namespace {

using apptest::ClientHome;

int Coins(const ClientHome& home, const std::string& dump) {
  return apptest::CoinsIn(apptest::TextOf(home.path / dump, "CoinsText"));
}

TEST(EconomyScript, WheelShopStoreAndVideoAsAGuestUsesThem) {
  ClientHome home("economy");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
wait-text "Play as Guest"
click Play as Guest
wait-scene MenuScene
wait 2
dump start.json
click Wheel
wait-text "Spin for 300" 5
wait 601
expect-text Ready!
click Spin
wait 6
dump spun.json
click Close
wait 5
dump later.json
click Shop
wait 1
expect-no-text "Simulated ad"
click Chats
click 1 000
wait-text "Purchase complete: -1 000" 2
wait 1
expect-text Owned
dump chat_bought.json
click Coins
wait 0.5
click 0,99 €
wait-text "Simulated store" 5
expect-text 5 000 coins
click Buy
wait 1
dump pack_bought.json
click Close
click FreeCoinsButton
wait-text "Simulated ad" 5
wait 5.5
expect-text Reward earned
click Close
wait 2
dump video.json
click Friends
wait-text "No friends yet" 5
expect-no-text "Simulated ad"
click Close
wait 0.5
click vs Computer
wait 1
expect-no-text "Simulated ad"
click Practice
wait-scene GameScene 10
wait 1
click ChatButton
wait 0.5
click TextsNext
wait 0.3
expect-text Never give up
expect-text You're great!
click LeaveButton
click Leave
wait-scene MenuScene 10
wait-text "Simulated ad" 5
wait 3.5
click Close
wait 0.5
expect-text Wheel
# A second match at once: no second interstitial so soon.
click vs Computer
click Practice
wait-scene GameScene 10
wait 1
click LeaveButton
click Leave
wait-scene MenuScene 10
wait 5
expect-no-text "Simulated ad"
# Minutes later the next match's end shows one again.
wait 240
click vs Computer
click Practice
wait-scene GameScene 10
wait 1
click LeaveButton
click Leave
wait-scene MenuScene 10
wait-text "Simulated ad" 5
)");
  ASSERT_EQ(run.status, 0) << run.output;
  const std::set<int> prizes = {100, 150, 200, 300, 500, 1000, 2000, 5000};
  const int start = Coins(home, "start.json"), spun = Coins(home, "spun.json");
  EXPECT_EQ(start, 5000);
  EXPECT_TRUE(prizes.count(spun - start)) << spun - start;
  EXPECT_EQ(Coins(home, "later.json"), spun) << "the spin pays once";
  EXPECT_EQ(Coins(home, "chat_bought.json"), spun - 1000);
  EXPECT_EQ(Coins(home, "pack_bought.json"), spun - 1000 + 5000);
  EXPECT_EQ(Coins(home, "video.json"), spun - 1000 + 5000 + 250);

  // The next start credits nothing again and the set is still owned.
  auto again = home.Script(R"(
wait-scene MenuScene 20
wait 2
dump again.json
click Shop
wait 1
expect-no-text "Simulated ad"
click Chats
expect-text Owned
)");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(Coins(home, "again.json"), spun - 1000 + 5000 + 250);
}

// A chat set dearer than the purse: the dialog opens over the shop, says it is about the
// purchase, answers its own "Close", and leaves the shop open and the purse as it was.
TEST(EconomyScript, NotEnoughCoinsOpensOverTheShopAndIsAnswerable) {
  ClientHome home("coins");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
click Shop
click Chats
click 10 000
wait-text "You need more coins for this purchase." 5
expect-no-text "for this bid"
dump dialog.json
click Close
wait 0.5
expect-no-text "You need more coins"
expect-text Emojis
click Close
wait 0.5
expect-no-text Emojis
dump menu.json
)");
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(Coins(home, "menu.json"), 5000);
  // The dialog is the last of the shop window's children: drawn over every part of it.
  auto dump = nlohmann::json::parse(apptest::ReadAll(home.path / "dialog.json"), nullptr, false);
  std::function<const nlohmann::json*(const nlohmann::json&)> shop = [&](const nlohmann::json& n) -> const nlohmann::json* {
    if (n.is_object() && n.value("name", "") == "ShopWindow") return &n;
    for (const char* k : {"objects", "children"})
      if (n.is_object() && n.contains(k))
        for (auto& c : n[k])
          if (auto* f = shop(c)) return f;
    return nullptr;
  };
  const auto* window = shop(dump);
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->at("children").back().value("name", ""), "NotEnoughCoins");
  EXPECT_TRUE(window->at("children").back().value("visible", false));
}

}  // namespace
