// The table screen as a guest uses it, by its labels: online tables search with their own seats
// and fee, quick play searches with the last choice, the tables against the computer start the
// match on this device with their seats and fee, a fee above the purse opens the
// not-enough-coins dialog and nothing else, and "Close" leaves the offline entry.
#include <gtest/gtest.h>

#include "match/GameManager.h"
#include "platform/engine/input.h"
#include "services/realtime.h"
#include "services/services.h"
#include "tests/login/login_rig.h"

namespace {

using logintest::LoginRig;

const std::string kScreen = "MenuCanvas/TablesCanvas";
const std::string kWaiting = "MenuCanvas/MatchPlayers/Canvas";

class TableScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    rig.Start();
    ASSERT_TRUE(rig.Click("Play as Guest"));
    ASSERT_TRUE(rig.InScene("MenuScene"));
  }
  GameManager& gm() { return rig.device().Singleton<GameManager>(); }
  const svc::RoomInfo* room() { return svc::DeviceServices(rig.device()).realtime->CurrentRoom(); }
  bool InRoom() {
    return rig.RunUntil([&] { return room() != nullptr; }, 5);
  }
  LoginRig rig;
};

TEST_F(TableScreen, AnOnlineTableSearchesWithItsSeatsAndFee) {
  ASSERT_TRUE(rig.Click("Tables"));
  EXPECT_TRUE(rig.Visible(kScreen));
  EXPECT_FALSE(rig.Visible("MenuCanvas/MenuButtons"));
  EXPECT_FALSE(rig.Visible("GameTitle"));
  EXPECT_TRUE(rig.Visible(kScreen + "/Panel/TheMillButton"));
  EXPECT_FALSE(rig.Shows("Practice"));

  ASSERT_TRUE(rig.Click("Master"));
  ASSERT_TRUE(rig.Click("4 Players"));
  ASSERT_TRUE(rig.Click("2000"));
  EXPECT_EQ(gm().choice.payoutCoins, 2000);
  EXPECT_EQ(gm().choice.type, MyGameType::FourPlayer);
  EXPECT_EQ(gm().choice.requiredPlayers, 4);
  EXPECT_TRUE(rig.Visible(kWaiting));
  ASSERT_TRUE(InRoom());
  EXPECT_EQ(room()->customProperties.value("m", ""), "MasterFourPlayer2000");
  EXPECT_EQ(room()->maxPlayers, 4);
  // Cancelled, the search is what quick play repeats.
  ASSERT_TRUE(rig.Click("Cancel"));
  EXPECT_TRUE(rig.RunUntil([&] { return !rig.Visible(kWaiting) && room() == nullptr; }, 5));
  EXPECT_TRUE(rig.Visible(kScreen));
  EXPECT_TRUE(rig.Shows("Master, 4 Players, 2000"));
}

TEST_F(TableScreen, QuickPlaySearchesTheLastChoiceAtAGameBid) {
  // Nothing chosen yet: the record's first bid stands in for the bid nobody picked.
  ASSERT_TRUE(rig.Click("Tables"));
  EXPECT_TRUE(rig.Shows("Classic, 2 Players, 500"));
  ASSERT_TRUE(rig.Click("Quick Play"));
  ASSERT_TRUE(InRoom());
  EXPECT_EQ(room()->customProperties.value("m", ""), "ClassicTwoPlayer500");
  EXPECT_EQ(room()->maxPlayers, 2);
}

TEST_F(TableScreen, AgainstTheComputerOnlyPracticeIsOfferedAndItStartsOnceForNoCoins) {
  ASSERT_TRUE(rig.Click("vs Computer"));
  EXPECT_TRUE(gm().choice.offlineMode);
  EXPECT_TRUE(rig.Shows("vs Computer"));
  EXPECT_TRUE(rig.Shows("Practice"));
  EXPECT_FALSE(rig.Visible(kScreen + "/Panel/TheMillButton"));
  ASSERT_TRUE(rig.Click("4 Players"));
  ASSERT_TRUE(rig.Click("Quick"));
  // The tables with a fee are the online ones.
  EXPECT_FALSE(rig.Visible(kScreen + "/Panel/FourSeats/Table4_500"));
  {
    // Two presses before the scene changes: one match.
    eng::DeviceScope scope(rig.device());
    const std::string table = kScreen + "/Panel/FourSeats/Table4_0";
    ASSERT_TRUE(eng::PressPath(rig.device(), table));
    ASSERT_TRUE(eng::PressPath(rig.device(), table));
  }
  ASSERT_TRUE(rig.InScene("GameScene"));
  rig.Run(1);
  EXPECT_EQ(room(), nullptr);
  EXPECT_TRUE(gm().choice.offlineMode);
  EXPECT_EQ(gm().choice.requiredPlayers, 4);
  EXPECT_EQ(gm().choice.payoutCoins, 0);
  EXPECT_EQ(gm().choice.mode, MyGameMode::Quick);
  EXPECT_EQ(gm().match.playerObjects.size(), 4u);
  EXPECT_EQ(gm().local.myPlayerData.GetCoins(), 5000);
}

TEST_F(TableScreen, AFeeAboveThePurseShowsTheDialogAndNothingElse) {
  struct Case {
    const char* entry;
    const char* press;
    int lastBid;  // the bid chosen before, in the configuration window
  };
  // A guest has 5000. (Against the computer every table is practice.)
  const Case cases[] = {{"Tables", "50k", 500}, {"Tables", "Quick Play", 10000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " / " + c.press);
    gm().choice.payoutCoins = c.lastBid;
    const auto before = gm().choice;
    ASSERT_TRUE(rig.Click(c.entry));
    ASSERT_TRUE(rig.Click(c.press));
    EXPECT_TRUE(rig.Visible("MenuCanvas/NotEnoughCoins"));
    rig.Run(2);
    EXPECT_EQ(rig.device().activeScene(), "MenuScene");
    EXPECT_EQ(room(), nullptr);
    EXPECT_FALSE(rig.Visible(kWaiting));
    EXPECT_TRUE(rig.Visible(kScreen));
    EXPECT_EQ(gm().choice.payoutCoins, before.payoutCoins);
    EXPECT_EQ(gm().choice.type, before.type);
    EXPECT_EQ(gm().local.myPlayerData.GetCoins(), 5000);
    ASSERT_TRUE(rig.Click("OK"));
    ASSERT_TRUE(rig.Click("Close"));
  }
}

TEST_F(TableScreen, CloseLeavesTheComputerAndShowsTheMenu) {
  ASSERT_TRUE(rig.Click("vs Computer"));
  ASSERT_TRUE(gm().choice.offlineMode);
  ASSERT_TRUE(rig.Click("Close"));
  EXPECT_FALSE(gm().choice.offlineMode);
  EXPECT_FALSE(gm().choice.roomOwner);
  EXPECT_FALSE(rig.Visible(kScreen));
  EXPECT_TRUE(rig.Visible("MenuCanvas/MenuButtons"));
  EXPECT_TRUE(rig.Visible("GameTitle"));
  // The same screen online again: quick play back, no practice tables.
  ASSERT_TRUE(rig.Click("Tables"));
  EXPECT_TRUE(rig.Visible(kScreen + "/Panel/TheMillButton"));
  EXPECT_FALSE(rig.Shows("Practice"));
  EXPECT_TRUE(rig.Shot("tables_online"));
}

}  // namespace
