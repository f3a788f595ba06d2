// Whole matches with the real board: two humans pressing their dice and pawns, with or without
// bots, on two devices, one of them at times far behind the other. Every device must begin each
// turn with the same board.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "board/BoardPawn.h"
#include "match/GameFinishWindowController.h"
#include "match_rig.h"

namespace matchtest {
namespace {

using Board = std::vector<int>;  // every pawn's position, by seat then pawn

Board Snapshot(Player& p) {
  Board b;
  for (auto& seat : p.gui()->playerObjects)
    for (auto* pawn : seat->pawns) b.push_back(pawn->GetComponent<BoardPawn>()->currentPosition);
  return b;
}

// The board of one device at the start of every turn it has played since its match began.
struct TurnBoards {
  std::vector<Board> boards;
  int lastTurn = -1;
  void look(Player& p) {
    auto* gui = p.gui();
    if (!gui || !gui->AllPlayersReady || gui->currentPlayerIndex == lastTurn) return;
    lastTurn = gui->currentPlayerIndex;
    boards.push_back(Snapshot(p));
  }
};

// One frame of one device, its player pressing what it may.
void Step(Player& p, TurnBoards& record, float dt) {
  p.device->Frame(dt);
  Autoplay(p);
  record.look(p);
}

// Both devices for `seconds`, then: every turn from `from` on began with the same board on
// both, and neither device refused an event or disagreed with its model.
void PlayOnAndCompare(Rig& rig, std::array<TurnBoards, 2>& turns, float seconds, size_t from, float dt) {
  for (int frame = 0; frame < int(seconds / dt); ++frame)
    for (size_t i = 0; i < 2; ++i) Step(rig[i], turns[i], dt);
  size_t common = std::min(turns[0].boards.size(), turns[1].boards.size());
  ASSERT_GT(common, from + 20) << "the match hardly moved";
  for (size_t t = from; t < common; ++t) ASSERT_EQ(turns[0].boards[t], turns[1].boards[t]) << "turn " << t;
  bool moved = false;  // pawns left their bases at some point
  for (int pos : turns[0].boards[common - 1]) moved |= pos >= 0;
  EXPECT_TRUE(moved);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_TRUE(rig[i].disagreements.empty()) << rig[i].id << ": " << rig[i].disagreements.front();
    EXPECT_TRUE(rig[i].refused.empty()) << rig[i].id;
  }
}

TEST(BoardSync, EveryDeviceEndsEachTurnWithTheSameBoard) {
  Rig rig;
  rig.Start({"alice", "bob"}, 2, {.type = MyGameType::FourPlayer, .first = 2, .realBoard = true});
  ShareBotLists(rig);
  std::array<TurnBoards, 2> turns;
  PlayOnAndCompare(rig, turns, 240, 0, 0.05f);
}

// Bob's device stalls right after it announced itself ready: when it runs again, Alice's match
// has begun and her first turn is on its way (roll, move, turn end) before Bob's device began
// the match itself. Those events wait for the match to begin here and then apply as on hers.
TEST(BoardSync, TurnsSentBeforeADeviceBeganTheMatchWaitForItsStart) {
  Rig rig;
  rig.Start({"alice", "bob"}, 0, {.type = MyGameType::TwoPlayer, .first = 0, .realBoard = true});
  ShareBotLists(rig);
  auto& alice = rig[0];
  auto& bob = rig[1];
  const float dt = 0.05f;
  std::array<TurnBoards, 2> turns;
  Step(bob, turns[1], dt);  // Bob's scene starts and tells the room it is ready
  for (int frame = 0; frame < 100 && alice.realtime->sent.size() < 4; ++frame) Step(alice, turns[0], dt);
  ASSERT_GE(alice.realtime->sent.size(), 3u) << "Alice never played her first turn";
  ASSERT_FALSE(bob.gui()->AllPlayersReady);
  // Alice's first record is taken at the start of her turn, Bob's once his match began, with
  // her whole turn still to come: from the next turn on they must match.
  PlayOnAndCompare(rig, turns, 60, 1, dt);
}

// Bots that take their time (a room's bot string may ask for up to a minute a step): both
// devices begin the match, then Bob's stalls while Alice's plays both bots' turns and rolls.
// Once Bob's runs again, her roll waits there for minutes of game time while his device plays
// the same bot turns, and must still apply then, however long that took.
TEST(BoardSync, AnEventWaitsAsLongAsTheDeviceNeedsToReachItsTurn) {
  Rig rig;
  rig.Start({"alice", "bob"}, 2, {.type = MyGameType::FourPlayer, .first = 0, .realBoard = true});
  ShareBotLists(rig, 45.0f);
  auto& alice = rig[0];
  auto& bob = rig[1];
  const float dt = 0.1f;
  std::array<TurnBoards, 2> turns;
  ASSERT_TRUE(alice.gm().roster.opponentsIDs[1] < "alice") << "the bots' seats come first";
  for (int frame = 0; frame < 100 && !(alice.gui()->AllPlayersReady && bob.gui()->AllPlayersReady); ++frame)
    for (size_t i = 0; i < 2; ++i) Step(rig[i], turns[i], dt);
  ASSERT_TRUE(bob.gui()->AllPlayersReady);
  for (int frame = 0; frame < 6000 && alice.realtime->sent.size() < 2; ++frame) Step(alice, turns[0], dt);
  ASSERT_GE(alice.realtime->sent.size(), 2u) << "Alice never rolled";
  ASSERT_EQ(bob.gui()->currentPlayerIndex, 0) << "Bob's device is still at the first bot's turn";
  PlayOnAndCompare(rig, turns, 1500, 0, dt);
}

// Two players whose devices run at different speeds, as scripted clients at different paces do:
// for Alice's first 10 seconds of the match Bob's device runs 40 frames to each of hers, so his
// turns reach her long before her device gets to them, and his device spends minutes waiting
// for hers. Then both run alike. The match must still be played to its end on both, every
// turn beginning with the same board, and both must pay the same winner.
TEST(BoardSync, AMatchWhereOneDeviceRunsFarBehindAtFirstIsPlayedToTheEnd) {
  Rig rig;
  rig.Start({"alice", "bob"}, 0, {.type = MyGameType::TwoPlayer, .first = 0, .realBoard = true});
  auto& alice = rig[0];
  auto& bob = rig[1];
  const float dt = 0.05f;
  std::array<TurnBoards, 2> turns;
  for (int frame = 0; frame < int(10 / dt); ++frame) {
    Step(alice, turns[0], dt);
    for (int fast = 0; fast < 40; ++fast) Step(bob, turns[1], dt);
  }
  ASSERT_GT(bob.device->timeAsDouble(), alice.device->timeAsDouble() + 300);
  auto over = [&](Player& p) { return p.gui()->FinishWindowActive; };
  for (int frame = 0; frame < int(3000 / dt) && !(over(alice) && over(bob)); ++frame)
    for (size_t i = 0; i < 2; ++i) Step(rig[i], turns[i], dt);
  ASSERT_TRUE(over(alice) && over(bob)) << "the match stalled after " << turns[0].boards.size() << " and "
                                        << turns[1].boards.size() << " turns";
  ASSERT_EQ(turns[0].boards.size(), turns[1].boards.size());
  ASSERT_GT(turns[0].boards.size(), 20u);
  for (size_t t = 0; t < turns[0].boards.size(); ++t) ASSERT_EQ(turns[0].boards[t], turns[1].boards[t]) << "turn " << t;
  // Both show the same winner; the coins are the server's to pay (nobody here referees).
  EXPECT_EQ(alice.gui()->playersFinished.front()->id, bob.gui()->playersFinished.front()->id);
  EXPECT_EQ(std::minmax(alice.coins(), bob.coins()), std::minmax(10000, 10000));
  for (auto* p : {&alice, &bob}) {
    EXPECT_TRUE(p->disagreements.empty()) << p->id << ": " << p->disagreements.front();
    EXPECT_TRUE(p->refused.empty()) << p->id;
  }
}

}  // namespace
}  // namespace matchtest

namespace matchtest {
namespace {

// A refereed room, as every online room is: the referee draws every roll, the players' and the
// bots'. Two devices play a whole match with two bots, one of them far behind at first; each
// turn begins with the same board on both, nothing is refused, and at the end both check every
// roll they were shown against the revealed seed and show it in the finish window.
TEST(BoardSync, ARefereedMatchIsPlayedToTheEndAndEveryDeviceVerifiesItsDice) {
  Rig rig;
  rig.Start({"alice", "bob"}, 2, {.type = MyGameType::FourPlayer, .bid = 0, .realBoard = true, .refereed = true});
  ShareBotLists(rig, 0.5f);
  auto& alice = rig[0];
  auto& bob = rig[1];
  const float dt = 0.05f;
  std::array<TurnBoards, 2> turns;
  for (int frame = 0; frame < int(5 / dt); ++frame) {
    Step(alice, turns[0], dt);
    for (int fast = 0; fast < 10; ++fast) Step(bob, turns[1], dt);
  }
  auto over = [&](Player& p) { return p.gui()->FinishWindowActive; };
  for (int frame = 0; frame < int(6000 / dt) && !(over(alice) && over(bob)); ++frame)
    for (size_t i = 0; i < 2; ++i) Step(rig[i], turns[i], dt);
  rig.Run(1);
  ASSERT_TRUE(over(alice) && over(bob)) << "the match stalled after " << turns[0].boards.size() << " turns";
  ASSERT_GT(turns[0].boards.size(), 20u);
  size_t common = std::min(turns[0].boards.size(), turns[1].boards.size());
  for (size_t t = 0; t < common; ++t) ASSERT_EQ(turns[0].boards[t], turns[1].boards[t]) << "turn " << t;
  EXPECT_TRUE(rig.room.refusedByReferee.empty()) << int(rig.room.refusedByReferee.front().code);
  // Every roll came from the referee: the devices sent requests, never a value that counted.
  int drawn = 0;
  for (auto& e : rig.room.log) drawn += e.code == 50;
  for (auto* p : {&alice, &bob}) {
    SCOPED_TRACE(p->id);
    EXPECT_TRUE(p->disagreements.empty()) << p->disagreements.front();
    EXPECT_TRUE(p->refused.empty());
    const auto& fair = p->gui()->fairDice();
    EXPECT_EQ(fair.check, FairDice::Check::Verified) << fair.failure;
    EXPECT_EQ(int(fair.rolls.size()), drawn);
    auto* fw = p->gui()->GameFinishWindow->GetComponent<GameFinishWindowController>();
    ASSERT_TRUE(fw->fairDiceText && fw->fairDiceText->activeSelf());
    EXPECT_NE(fw->fairDiceText->GetComponent<eng::Text>()->text.find(std::to_string(drawn) + " rolls verified"),
              std::string::npos);
  }
}

}  // namespace
}  // namespace matchtest
