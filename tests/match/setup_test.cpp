// Match setup: seats, screen places, prizes, the bid, readiness and the first turn.
#include <gtest/gtest.h>

#include "board/BoardPawn.h"
#include "match/StartCountdown.h"
#include "match_rig.h"
#include "session/RoomEvents.h"

namespace matchtest {
namespace {

TEST(MatchSetup, FourSeatsShowTurnOrderFromTheLocalPlayerAndTakeNoBidOnTheDevice) {
  Rig rig;
  // Sorted: _BOT1 _BOT2 alice bob, so alice is seat 2.
  rig.Start({"alice", "bob"}, 2, {.type = MyGameType::FourPlayer, .bid = 500});
  rig.Run(0.05f);
  auto& a = rig[0];
  auto* gui = a.gui();
  ASSERT_NE(gui, nullptr);
  ASSERT_EQ(gui->seatCount(), 4);
  EXPECT_EQ(gui->myIndex, 2);
  EXPECT_EQ(a.gm().match.myPlayerIndex, 2);
  // Screen seats 0..3 show turn indices 2, 3, 0, 1: the pawns of each screen seat carry them.
  const int expected[4] = {2, 3, 0, 1};
  for (int s = 0; s < 4; ++s) {
    auto* pawn = gui->PlayersPawns[size_t(s)].objectsArray[0]->GetComponent<BoardPawn>();
    EXPECT_EQ(pawn->playerIndex, expected[s]) << "screen seat " << s;
    EXPECT_EQ(gui->screenSeatOf(expected[s]), s);
  }
  EXPECT_EQ(gui->firstPrizeText->GetComponent<eng::Text>()->text, "1500");
  EXPECT_EQ(gui->secondPrizeText->GetComponent<eng::Text>()->text, "500");
  EXPECT_TRUE(gui->SecondPrizeObject->activeSelf());
  // The device takes no bid: the room's referee does, with the first roll.
  rig.Settle();
  EXPECT_EQ(a.coins(), 10000);
  EXPECT_EQ(a.record(MyPlayerData::GamesPlayedKey), "3");
  // Both devices agree on the order.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(rig[1].gui()->playerObjects[size_t(i)]->id, gui->playerObjects[size_t(i)]->id);
  // The panel of the local player shows its name; opponents' avatars open their information.
  EXPECT_EQ(gui->Players[0]->GetComponent<PlayerAvatarController>()->Name->GetComponent<eng::Text>()->text,
            "Name of alice");
}

struct SeatCase {
  int bots;
  std::string first, second;
  bool secondShown;
  std::vector<bool> panelsShown;
};

class PrizeAndLayout : public ::testing::TestWithParam<SeatCase> {};

TEST_P(PrizeAndLayout, FollowsTheSeatCount) {
  const auto& c = GetParam();
  Rig rig;
  rig.Start({"alice"}, c.bots, {.type = MyGameType::FourPlayer, .bid = 1000, .offline = true});
  rig.Run(0.05f);
  auto* gui = rig[0].gui();
  ASSERT_NE(gui, nullptr);
  EXPECT_EQ(gui->firstPrizeText->GetComponent<eng::Text>()->text, c.first);
  EXPECT_EQ(gui->secondPrizeText->GetComponent<eng::Text>()->text, c.second);
  EXPECT_EQ(gui->SecondPrizeObject->activeSelf(), c.secondShown);
  if (!c.secondShown) {
    EXPECT_EQ(gui->firstPrizeObject->transform().anchoredPosition, gui->SecondPrizeObject->transform().anchoredPosition);
  }
  for (size_t s = 0; s < 4; ++s) EXPECT_EQ(gui->Players[s]->activeSelf(), c.panelsShown[s]) << "panel " << s;
}

INSTANTIATE_TEST_SUITE_P(Seats, PrizeAndLayout,
                         ::testing::Values(SeatCase{1, "2000", "0", false, {true, false, true, false}},
                                           SeatCase{2, "2000", "1000", true, {true, true, true, false}},
                                           SeatCase{3, "3000", "1000", true, {true, true, true, true}}));

TEST(MatchSetup, TwoSeatsPutTheOpponentOppositeOnBothDevices) {
  Rig rig;
  rig.Start({"alice", "bob"}, 0, {.type = MyGameType::TwoPlayer});
  rig.Run(0.05f);
  for (auto* p : {&rig[0], &rig[1]}) {
    auto* gui = p->gui();
    EXPECT_EQ(gui->playerObjects[0]->id, "alice");
    EXPECT_EQ(gui->playerObjects[1]->id, "bob");
    int other = 1 - gui->myIndex;
    EXPECT_EQ(gui->screenSeatOf(gui->myIndex), 0);
    EXPECT_EQ(gui->screenSeatOf(other), 2);
    EXPECT_FALSE(gui->Players[1]->activeSelf());
    EXPECT_FALSE(gui->Players[3]->activeSelf());
    EXPECT_FALSE(gui->PlayersPawns[1].objectsArray[0]->activeSelf());
  }
}

TEST(MatchSetup, ColoursFollowTheDrawnRowAndTheBoardTurnsWithIt) {
  Rig rig;
  rig.Start({"alice"}, 3, {.offline = true});
  rig.Run(0.05f);
  auto* gui = rig[0].gui();
  auto colours = gui->colorsForRow(gui->colorRow);
  const eng::Color yellow = gui->colorYellow;
  const eng::Color rows[4] = {gui->colorYellow, gui->colorBlue, gui->colorRed, gui->colorGreen};
  EXPECT_EQ(colours[0], rows[gui->colorRow]);
  EXPECT_EQ(gui->colorsForRow(0)[0], yellow);
  EXPECT_EQ(gui->colorsForRow(1)[1], yellow);  // the row turns one seat further each time
  for (size_t s = 0; s < 4; ++s) {
    EXPECT_EQ(gui->diceBackgrounds[s]->GetComponent<eng::Image>()->color, colours[s]);
    EXPECT_EQ(gui->playersPawnsColors[s].objectsArray[3]->GetComponent<eng::Image>()->color, colours[s]);
  }
  if (gui->colorRow != 0) {
    EXPECT_FLOAT_EQ(gui->ludoBoard->transform().rotation, -90.f * float(gui->colorRow));
  }
}

TEST(MatchSetup, LocksShowInMasterAndQuickOnly) {
  for (auto mode : {MyGameMode::Classic, MyGameMode::Master, MyGameMode::Quick}) {
    Rig rig;
    rig.Start({"alice"}, 1, {.type = MyGameType::TwoPlayer, .mode = mode, .offline = true});
    rig.Run(0.05f);
    auto* gui = rig[0].gui();
    bool locked = mode != MyGameMode::Classic;
    EXPECT_EQ(rig[0].gm().match.needToKillOpponentToEnterHome, locked);
    for (auto& p : gui->playerObjects) EXPECT_EQ(p->homeLockObjects->activeSelf(), locked);
  }
}

// Once everybody is ready the count runs for its fixed time, and nobody's turn begins before it
// is over; then the turn goes to the room's first seat.
TEST(FirstTurn, AgainstBotsComesAfterTheCountAndGoesToTheRoomsFirstSeat) {
  using match::StartCountdown;
  Rig rig;
  rig.Start({"alice"}, 3, {.first = 1, .offline = true});  // seat 1 is _BOT0
  rig.Run(0.05f);
  auto& a = rig[0];
  EXPECT_EQ(StartCountdown::Showing(*a.device), "");  // not before everybody is ready
  rig.Run(0.1f);
  EXPECT_EQ(StartCountdown::Showing(*a.device), "3");
  rig.Run(2.f);
  EXPECT_EQ(StartCountdown::Showing(*a.device), "1");
  EXPECT_FALSE(a.gui()->AllPlayersReady);
  EXPECT_TRUE(a.board.calls.empty());
  for (auto& p : a.gui()->playerObjects) EXPECT_FALSE(p->timer->activeSelf());
  rig.Run(StartCountdown::kSeconds - 2.f);
  EXPECT_TRUE(a.gui()->AllPlayersReady);
  EXPECT_EQ(StartCountdown::Showing(*a.device), "Go!");
  EXPECT_EQ(a.gui()->currentPlayerIndex, 1);
  EXPECT_EQ(a.board.calls, std::vector<std::string>{"bot"});
  // Only the current seat's clock is shown.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(a.gui()->playerObjects[size_t(i)]->timer->activeSelf(), i == 1);
  rig.Run(StartCountdown::kGoSeconds + 0.1f);
  EXPECT_EQ(StartCountdown::Showing(*a.device), "");
}

TEST(FirstTurn, WaitsForEveryHumanToBeReady) {
  Rig rig;
  rig.Start({"alice", "bob"}, 0, {.type = MyGameType::TwoPlayer, .first = 0});
  // Each device announced itself once; neither starts before the other's ready event arrived.
  EXPECT_EQ(rig.room.log.size(), 0u);
  rig.Run(0.05f);
  size_t ready = 0;
  for (auto& e : rig.room.log) ready += e.code == session::Wire(session::Code::ReadyToPlay);
  EXPECT_EQ(ready, 2u);
  rig.Run(0.2f + match::StartCountdown::kSeconds);
  EXPECT_TRUE(rig[0].gui()->AllPlayersReady);
  EXPECT_EQ(rig[0].board.calls, std::vector<std::string>{"my"});        // alice moves first
  EXPECT_TRUE(rig[1].board.calls.empty());                             // bob waits for alice
  const int alice = rig[1].seatOf("alice");
  EXPECT_EQ(rig[1].gui()->currentPlayerIndex, alice);  // and shows her turn and her clock
  EXPECT_TRUE(rig[1].gui()->playerObjects[size_t(alice)]->timer->activeSelf());
}

TEST(FirstTurn, AHumanGoneBeforeSetupIsCountedOnceAndTakenOutOfPlay) {
  Rig rig;
  rig.Start({"alice", "bob", "carol"}, 1, {.first = 0});
  // carol left before the others' scenes were set up; bob is in the room but his device has not
  // announced itself yet.
  rig.room.Leave(*rig[2].realtime);
  int bobActor = rig[1].realtime->actor;
  rig.players.pop_back();
  rig.players.pop_back();
  rig.Run(0.05f);
  auto& a = rig[0];
  auto* carol = a.panelOf("carol");
  ASSERT_NE(carol, nullptr);
  EXPECT_FALSE(carol->Active);
  EXPECT_TRUE(carol->leftRoomObject->activeSelf());
  EXPECT_EQ(a.gui()->ActivePlayersInRoom, 3);
  // alice and the bot are ready, carol is out: the first turn still waits for bob.
  rig.Run(1.0f);
  EXPECT_FALSE(a.gui()->AllPlayersReady);
  rig.room.Deliver(session::Wire(session::Code::ReadyToPlay), 0, bobActor);
  rig.Run(0.2f);
  EXPECT_EQ(match::StartCountdown::Showing(*a.device), "3");
  rig.Run(match::StartCountdown::kSeconds);
  EXPECT_TRUE(a.gui()->AllPlayersReady);
}

}  // namespace
}  // namespace matchtest
