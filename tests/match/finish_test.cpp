// Finishing, places and prizes, members leaving, and leaving the match.
#include <gtest/gtest.h>

#include "board/BoardPawn.h"
#include "session/RoomEvents.h"
#include "board/BoardSquare.h"
#include "match/GameFinishWindowController.h"
#include "match/MatchSessionLink.h"
#include "match_rig.h"

namespace matchtest {
namespace {

// The current seat's last pawn is home: every device's model has the move (as from its room
// event), and the board of the deciding device reports it to the match screen.
void Finish(Rig& rig, Player& p) {
  for (auto& each : rig.players) each->modelFinishesCurrentSeat();
  eng::DeviceScope scope(*p.device);
  p.gui()->FinishedGame();
}
void EndTurn(Player& p) {
  p.modelEndsCurrentTurn();
  eng::DeviceScope scope(*p.device);
  p.gui()->SendFinishTurn();
}
bool FinishShown(Player& p) { return p.gui()->GameFinishWindow->GetComponent<GameFinishWindowController>()->Window->activeSelf(); }
std::vector<std::string> Ranking(Player& p) {
  std::vector<std::string> out;
  for (auto& s : p.gui()->playersFinished) out.push_back(s->id);
  return out;
}

TEST(Finishing, TwoSeatsAgainstABotEndAtOnceAndPracticeMovesNoCoins) {
  Rig rig;
  // Offline without a realtime client the local id is the local name, which sorts before "_BOT0".
  rig.Start({"alice"}, 1, {.type = MyGameType::TwoPlayer, .bid = 2000, .first = 0, .offline = true});
  auto& a = rig[0];
  ASSERT_TRUE(rig.RunUntil([&] { return a.gui()->AllPlayersReady; }));
  ASSERT_EQ(a.gui()->playerObjects[0]->id, "Name of alice");
  // A match against the computer on the device is practice: it takes and pays no coins and
  // counts no win (online the referee pays; tests/referee).
  rig.Settle();
  EXPECT_EQ(a.coins(), 10000);
  Finish(rig, a);
  rig.Settle();
  EXPECT_EQ(a.coins(), 10000);
  EXPECT_EQ(a.record(MyPlayerData::TotalEarningsKey), "0");
  EXPECT_EQ(a.record(MyPlayerData::TwoPlayerWinsKey), "0");
  EXPECT_EQ(a.record(MyPlayerData::FourPlayerWinsKey), "0");
  EXPECT_EQ(Ranking(a), (std::vector<std::string>{"Name of alice", "_BOT0"}));
  EXPECT_TRUE(FinishShown(a));
  auto* fw = a.gui()->GameFinishWindow->GetComponent<GameFinishWindowController>();
  EXPECT_TRUE(fw->AvatarsMain[0]->activeSelf());
  EXPECT_TRUE(fw->AvatarsMain[1]->activeSelf());
  EXPECT_FALSE(fw->AvatarsMain[2]->activeSelf());
  EXPECT_TRUE(fw->Backgrounds[0]->activeSelf());   // the local player's row
  EXPECT_FALSE(fw->Backgrounds[1]->activeSelf());
  EXPECT_FALSE(fw->PrizeMainObjects[1]->activeSelf());  // no second prize
  EXPECT_EQ(fw->prizeText[0]->GetComponent<eng::Text>()->text, "4000");
  EXPECT_TRUE(a.panelOf("Name of alice")->Crown->activeSelf());
  EXPECT_TRUE(a.realtime == nullptr);
}

TEST(Finishing, FourSeatsPlaceEverySeatAndTheLastBotClosesTheMatch) {
  Rig rig;
  // Sorted: the local player (offline, its id is its name), then _BOT0 _BOT1 _BOT2.
  rig.Start({"alice"}, 3, {.type = MyGameType::FourPlayer, .bid = 500, .first = 1, .offline = true});
  auto& a = rig[0];
  ASSERT_TRUE(rig.RunUntil([&] { return a.gui()->AllPlayersReady; }));
  ASSERT_EQ(a.board.calls, std::vector<std::string>{"bot"});
  Finish(rig, a);  // _BOT0 finishes first; every device passes the turn on from it
  EXPECT_EQ(a.gui()->currentPlayerIndex, 2);
  rig.Settle();
  EXPECT_EQ(a.coins(), 10000);  // practice: nothing taken
  EndTurn(a);  // _BOT1's turn ends
  EndTurn(a);  // _BOT2's
  ASSERT_EQ(a.gui()->currentPlayerIndex, 0);
  Finish(rig, a);   // the local player is second
  rig.Settle();
  EXPECT_EQ(a.coins(), 10000);  // nor paid
  EXPECT_EQ(a.record(MyPlayerData::FourPlayerWinsKey), "0");
  EXPECT_TRUE(a.gui()->TIPButtonObject->activeSelf());
  EXPECT_FALSE(FinishShown(a));
  ASSERT_EQ(a.gui()->currentPlayerIndex, 2);
  Finish(rig, a);   // _BOT1 third: _BOT2 is the last one playing and takes the last place
  EXPECT_TRUE(FinishShown(a));
  EXPECT_EQ(Ranking(a), (std::vector<std::string>{"_BOT0", "Name of alice", "_BOT1", "_BOT2"}));
  rig.Settle();
  EXPECT_EQ(a.coins(), 10000);
}

TEST(Finishing, AFirstPlaceInPracticeIsNeitherPaidNorCounted) {
  Rig rig;
  rig.Start({"alice"}, 3, {.type = MyGameType::FourPlayer, .bid = 500, .first = 0, .offline = true});
  auto& a = rig[0];
  ASSERT_TRUE(rig.RunUntil([&] { return a.gui()->AllPlayersReady; }));
  Finish(rig, a);
  rig.Settle();
  // Practice: the first place is shown with its prize, but nothing is paid or counted.
  EXPECT_EQ(a.coins(), 10000);
  EXPECT_EQ(a.record(MyPlayerData::FourPlayerWinsKey), "0");
  EXPECT_EQ(a.record(MyPlayerData::TotalEarningsKey), "0");
  EXPECT_EQ(Ranking(a).front(), "Name of alice");
}

TEST(Finishing, ARepeatedFinishEventGivesNoSecondPlace) {
  Rig rig;
  rig.Start({"alice", "bob", "carol"}, 0, {.type = MyGameType::FourPlayer, .first = 1});
  ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady; }));
  rig[0].modelFinishesCurrentSeat();  // bob's last move has come
  for (int i = 0; i < 2; ++i) rig.room.Deliver(session::Wire(session::Code::FinishedGame), "bob", rig[1].realtime->actor);
  rig.Run(0.1f);
  auto& a = rig[0];
  EXPECT_EQ(Ranking(a), std::vector<std::string>{"bob"});
  EXPECT_EQ(a.gui()->ActivePlayersInRoom, 2);
  EXPECT_FALSE(FinishShown(a));
}

// Places are the match model's: a finish event is shown only for a seat the model has placed.
TEST(Finishing, AFinishEventWithoutItsMoveIsNotTakenOnTheSendersWord) {
  Rig rig;
  rig.Start({"alice", "bob", "carol"}, 0, {.type = MyGameType::FourPlayer, .first = 1});
  ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady; }));
  rig.room.Deliver(session::Wire(session::Code::FinishedGame), "bob", rig[1].realtime->actor);
  rig.Run(0.1f);
  auto& a = rig[0];
  EXPECT_TRUE(Ranking(a).empty());
  EXPECT_EQ(a.gui()->ActivePlayersInRoom, 3);
  EXPECT_TRUE(a.panelOf("bob")->Active);
  eng::DeviceScope scope(*a.device);
  EXPECT_EQ(match::Session()->waiting(), 0u) << "refused at once, not kept for a later place";
}

TEST(Finishing, AFinishThatCameBeforeTheLeaveGivingItsPlaceShowsWithThatLeave) {
  Rig rig;
  // Sorted: alice bob carol. Alice finishes first; on bob's device carol has left already, so
  // bob is last there and says so before carol's leave reaches alice.
  rig.Start({"alice", "bob", "carol"}, 0, {.type = MyGameType::FourPlayer, .first = 0});
  ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady; }));
  Finish(rig, rig[0]);
  rig.Run(0.1f);
  auto& a = rig[0];
  ASSERT_FALSE(FinishShown(a));
  rig.room.Deliver(session::Wire(session::Code::FinishedGame), "bob", rig[1].realtime->actor);
  rig.Run(0.05f);
  ASSERT_TRUE(Ranking(a) == std::vector<std::string>{"alice"});
  rig.room.Leave(*rig[2].realtime);
  rig.Run(0.05f);  // one frame: alice's device takes the leave before bob's device has answered it
  EXPECT_EQ(Ranking(a), (std::vector<std::string>{"alice", "bob"}));
  EXPECT_TRUE(FinishShown(a));
}

TEST(Leaving, APlayerWhoLeavesAfterTheLastMoveKeepsThePlaceItGave) {
  Rig rig;
  rig.Start({"alice", "bob", "carol"}, 0, {.type = MyGameType::FourPlayer, .first = 1});
  ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady; }));
  auto& a = rig[0];
  a.modelFinishesCurrentSeat();  // bob's last move reached alice; his finish event never does
  rig.room.Leave(*rig[1].realtime);
  rig.Run(0.1f);
  EXPECT_EQ(Ranking(a), std::vector<std::string>{"bob"});
  EXPECT_TRUE(a.panelOf("bob")->finished);
  EXPECT_FALSE(a.panelOf("bob")->leftRoomObject->activeSelf());
  EXPECT_EQ(a.gui()->ActivePlayersInRoom, 2);
  EXPECT_FALSE(FinishShown(a));
}

TEST(Finishing, APrivateMatchEndsOnBothDevicesAndNeitherWritesCoins) {
  Rig rig;
  rig.Start({"alice", "bob"}, 0, {.type = MyGameType::Private, .bid = 1000, .first = 0});
  ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady && rig[1].gui()->AllPlayersReady; }));
  Finish(rig, rig[0]);  // alice's last pawn is home on her device
  // Online the device writes no coins: the room's referee pays through the backend.
  rig.Settle();
  EXPECT_EQ(rig[0].coins(), 10000);
  EXPECT_EQ(rig[0].record(MyPlayerData::TwoPlayerWinsKey), "0");
  EXPECT_EQ(rig[0].realtime->keepAlive, 300.f);
  rig.Run(0.1f);
  // bob's device hears of it, gives bob place 2 with no prize, and both show the result.
  auto& b = rig[1];
  EXPECT_EQ(Ranking(b), (std::vector<std::string>{"alice", "bob"}));
  rig.Settle();
  EXPECT_EQ(b.coins(), 10000);
  EXPECT_TRUE(FinishShown(b));
  EXPECT_TRUE(FinishShown(rig[0]));
  EXPECT_TRUE(b.panelOf("alice")->Crown->activeSelf());
}

TEST(Leaving, AHumanLeavingOnTheirTurnSendsPawnsHomeAndPassesTheTurn) {
  Rig rig;
  // Sorted: _BOT2 alice bob carol; carol's turn first.
  rig.Start({"alice", "bob", "carol"}, 1, {.type = MyGameType::FourPlayer, .first = 3});
  ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady; }));
  auto& a = rig[0];
  ASSERT_EQ(a.gui()->currentPlayerIndex, 3);
  auto* pawn = a.gui()->playerObjects[3]->pawns[0]->GetComponent<BoardPawn>();
  pawn->currentPosition = 12;
  pawn->isOnBoard = true;
  rig.room.Leave(*rig[2].realtime);
  rig.Run(0.1f);
  EXPECT_EQ(pawn->currentPosition, -1);
  auto* panel = a.panelOf("carol");
  EXPECT_FALSE(panel->Active);
  EXPECT_TRUE(panel->leftRoomObject->activeSelf());
  EXPECT_FLOAT_EQ(panel->MainObject->transform().localScale.x, 0.8f);
  EXPECT_EQ(a.gui()->ActivePlayersInRoom, 3);
  EXPECT_EQ(a.gui()->currentPlayerIndex, 0);  // the bot after carol
  EXPECT_EQ(a.board.count("bot"), 1);
  // A turn end that still arrives from the seat changes nothing.
  rig.room.Deliver(session::Wire(session::Code::NextPlayerTurn), 3, rig[2].realtime->actor);
  rig.Run(0.1f);
  EXPECT_EQ(a.gui()->currentPlayerIndex, 0);
}

TEST(Leaving, WhenEveryoneElseLeavesTheLastPlayerWins) {
  Rig rig;
  rig.Start({"alice", "bob", "carol"}, 0, {.type = MyGameType::FourPlayer, .bid = 500, .first = 1});
  ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady; }));
  rig.room.Leave(*rig[1].realtime);
  rig.room.Leave(*rig[2].realtime);
  rig.Run(0.1f);
  auto& a = rig[0];
  EXPECT_TRUE(FinishShown(a));
  EXPECT_EQ(Ranking(a), std::vector<std::string>{"alice"});
  rig.Settle();
  EXPECT_EQ(a.coins(), 10000);  // the referee pays the winner, not the device
}

// A seat's pawns one step short of finishing, on the board and in the match model alike.
void OneStepFromFinishing(Player& p, int seat) {
  eng::DeviceScope scope(*p.device);
  model::MatchModel* m = match::Session() ? &match::Session()->position() : nullptr;
  ASSERT_NE(m, nullptr);
  auto& pawns = p.gui()->playerObjects[size_t(seat)]->pawns;
  for (int i = 0; i < model::kPawns; ++i) {
    int position = model::kPathLength - (i == 0 ? 2 : 1);
    m->Place(seat, i, position);
    auto* pawn = pawns[size_t(i)]->GetComponent<BoardPawn>();
    pawn->currentPosition = position;
    pawn->isOnBoard = true;
    pawn->path[size_t(position)]->AddPawn(pawn);
  }
  m->SetFinishedPawns(seat, model::kPawns - 1);
}

TEST(Leaving, ALeaveWaitsBehindTheFinishTheMemberSentBeforeIt) {
  Rig rig;
  // Sorted: _BOT0 _BOT1 bob carol; the bots play first, then bob. Bob's device is ahead: there
  // his last pawn is home and he has left, while carol's device is still playing the first
  // bot's turn.
  rig.Start({"carol", "bob"}, 2, {.type = MyGameType::FourPlayer, .bid = 500, .first = 0, .realBoard = true});
  for (auto& p : rig.players) {
    p->gm().roster.botDiceValues.assign(100, 3);
    p->gm().roster.botDelays.assign(100, 1.f);
  }
  ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady; }));
  auto& a = rig[0];
  ASSERT_TRUE(a.gui()->playerObjects[size_t(a.gui()->currentPlayerIndex)]->isBot);
  const int bob = a.seatOf("bob");
  OneStepFromFinishing(a, bob);
  const int actor = rig[1].realtime->actor;
  rig.room.Deliver(session::Wire(session::Code::DiceRoll), "1;" + std::to_string(bob), actor);
  rig.room.Deliver(session::Wire(session::Code::PawnMove), "0;" + std::to_string(bob) + ";1", actor);
  rig.room.Deliver(session::Wire(session::Code::FinishedGame), "bob", actor);
  rig.room.Leave(*rig[1].realtime);
  rig.Run(0.1f);
  EXPECT_TRUE(Ranking(a).empty());  // the finish waits for the turns before bob's, and the leave behind it
  // The bots pass with nothing to move, then bob's roll and move apply.
  ASSERT_TRUE(rig.RunUntil([&] { return !Ranking(a).empty(); }, 60.f));
  EXPECT_EQ(Ranking(a)[0], "bob");
  EXPECT_EQ(a.gui()->ActivePlayersInRoom, 3);
  eng::DeviceScope scope(*a.device);
  EXPECT_FALSE(a.gui()->isPlaying(bob));
}

TEST(Leaving, TheLeaveButtonAsksThenLeavesToTheMenu) {
  Rig rig;
  rig.Start({"alice", "bob"}, 0, {.type = MyGameType::TwoPlayer});
  ASSERT_TRUE(rig.RunUntil([&] { return rig[0].gui()->AllPlayersReady; }));
  auto& a = rig[0];
  ASSERT_TRUE(a.press("Canvas/TopBar/LeaveButton"));
  EXPECT_TRUE(a.find("Canvas/LeaveConfirm")->activeSelf());
  ASSERT_TRUE(a.press("Canvas/LeaveConfirm/Panel/No"));
  EXPECT_FALSE(a.find("Canvas/LeaveConfirm")->activeSelf());
  a.press("Canvas/TopBar/LeaveButton");
  ASSERT_TRUE(a.press("Canvas/LeaveConfirm/Panel/Yes"));
  rig.Run(0.1f);
  EXPECT_EQ(a.device->activeScene(), "MenuScene");
  EXPECT_EQ(a.device->store().GetInt("GamesPlayed"), 2);
  EXPECT_FALSE(a.realtime->inRoom);
  EXPECT_EQ(a.realtime->keepAlive, 300.f);
  EXPECT_TRUE(a.gm().roster.readyMembers.empty());
  EXPECT_TRUE(a.gm().roster.opponentsIDs[0].empty());
  rig.Settle();
  EXPECT_EQ(a.coins(), 10000);  // the device neither took the bid nor gives it back: the server keeps it
  // bob is alone now and wins.
  EXPECT_TRUE(FinishShown(rig[1]));
  rig.Settle();
  EXPECT_EQ(rig[1].coins(), 10000);  // paid by the referee, not by the device
}

TEST(Leaving, AfterAPlaceTheResultComesFirstThenTheWindowLeaves) {
  Rig rig;
  rig.Start({"alice"}, 3, {.first = 0, .offline = true});
  auto& a = rig[0];
  ASSERT_TRUE(rig.RunUntil([&] { return a.gui()->AllPlayersReady; }));
  Finish(rig, a);
  ASSERT_FALSE(FinishShown(a));
  a.press("Canvas/TopBar/LeaveButton");
  EXPECT_TRUE(FinishShown(a));
  EXPECT_FALSE(a.find("Canvas/LeaveConfirm")->activeSelf());
  ASSERT_TRUE(a.press("Canvas/FinishWindow/Window/Panel/Leave"));
  rig.Run(0.1f);
  EXPECT_EQ(a.device->activeScene(), "MenuScene");
  EXPECT_FALSE(a.gm().choice.offlineMode);
}

}  // namespace
}  // namespace matchtest
