// The table screen in the game client, by the labels a player reads: "Tables" online, the
// two-seat table of 500, a room of its match key that bots fill, a match played to the end, and the purse
// changed by the prize minus the fee, counted in on the purse. The results' "Share" and "Post"
// say what they did. No interstitial covers the table screen or the results;
// one comes after them, over the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/app/client_run.h"

namespace {

using apptest::ClientHome;

TEST(TablesScript, AnOnlineTablePlaysToTheEndForItsFee) {
  ClientHome home("tables");
  if (!home.built()) GTEST_SKIP() << "the parvani program is not built";
  auto run = home.Script(R"(
click Play as Guest
wait-scene MenuScene
wait-text "5 000"
wait 2
click Tables
wait-text Online: bots
expect-no-text "Simulated ad"
click 2 Players
click 500
wait-scene GameScene 30
wait-text Results 3000
expect-no-text "Simulated ad"
click Share
expect-text "Saved to the share folder"
click Post
expect-text "Log in with a social account to post"
wait-scene MenuScene 60
wait 0.3
dump counting.json
wait-text "Simulated ad" 10
click Close
wait 2
dump menu.json
)", "--autoplay --log log.txt");
  ASSERT_EQ(run.status, 0) << run.output;
  // Two seats: the winner takes twice the fee, the other nothing.
  auto coins = apptest::TextOf(home.path / "menu.json", "CoinsText");
  EXPECT_TRUE(coins == "4 500" || coins == "5 500") << coins;
  // Back in the menu the purse counts from 5 000 to it, and says by how much.
  const int end = apptest::CoinsIn(coins);
  EXPECT_EQ(apptest::TextOf(home.path / "counting.json", "CoinsDelta"), end > 5000 ? "+500" : "-500");
  const int counting = apptest::CoinsIn(apptest::TextOf(home.path / "counting.json", "CoinsText"));
  EXPECT_GT(counting, std::min(5000, end));
  EXPECT_LT(counting, std::max(5000, end));
  auto log = apptest::ReadAll(home.path / "log.txt");
  EXPECT_NE(log.find("ClassicTwoPlayer500"), std::string::npos) << "not the table's match key";
}

}  // namespace
