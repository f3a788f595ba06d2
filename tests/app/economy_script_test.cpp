// A guest goes through the economy as a player does, by the labels on screen: the free wheel
// pays its sector once, a chat set bought in the shop shows in the next match's chat window, a
// coin pack is bought through the store's sheet, a watched video pays 250, the friends list and
// leaving a match show an interstitial.
#include <gtest/gtest.h>

#include <set>

#include "client_run.h"

namespace {

using apptest::ClientHome;

int Coins(const ClientHome& home, const std::string& dump) {
  auto t = apptest::TextOf(home.path / dump, "CoinsText");
  return t.empty() ? -1 : std::stoi(t);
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
wait-text "Simulated ad" 5
wait 3.5
click Close
click Chats
click 1 000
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
wait-text "Simulated ad" 5
wait 3.5
click Close
wait-text "No friends yet" 5
click Close
wait 0.5
click vs Computer
wait-text "Simulated ad" 5
click Close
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
wait-text "Simulated ad" 5
wait 3.5
click Close
click Chats
expect-text Owned
)");
  ASSERT_EQ(again.status, 0) << again.output;
  EXPECT_EQ(Coins(home, "again.json"), spun - 1000 + 5000 + 250);
}

}  // namespace
