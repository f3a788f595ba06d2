// A table where nobody can move with any roll (every pawn waiting in front of a locked home
// column, nobody left to capture) would never end: the next turn unlocks the home columns.
#include <gtest/gtest.h>

#include "board/BoardSquare.h"
#include "board/BoardPawn.h"
#include "match/MatchSessionLink.h"
#include "match_rig.h"

using namespace matchtest;

namespace {

// On the board and in the match model alike.
void PutEveryPawnAt(Player& p, int position) {
  model::MatchModel* m = match::Session() ? &match::Session()->position() : nullptr;
  ASSERT_NE(m, nullptr);
  for (int s = 0; s < m->seatCount(); ++s)
    for (int i = 0; i < model::kPawns; ++i) m->Place(s, i, position);
  for (auto& seat : p.gui()->playerObjects)
    for (auto* go : seat->pawns) {
      auto* pawn = go->GetComponent<BoardPawn>();
      if (auto* sq = pawn->square()) sq->RemovePawn(pawn);
      pawn->currentPosition = position;
      pawn->isOnBoard = true;
      pawn->path[size_t(position)]->AddPawn(pawn);
    }
}

bool Unlocked(Player& p) {
  for (auto& seat : p.gui()->playerObjects)
    if (!seat->canEnterHome) return false;
  return true;
}

TEST(Stall, NobodyAbleToMoveUnlocksTheHomeColumns) {
  Rig rig;
  rig.Start({"alice"}, 1, {.type = MyGameType::TwoPlayer, .mode = MyGameMode::Quick, .bid = 0, .offline = true, .realBoard = true});
  auto& a = rig[0];
  ASSERT_TRUE(rig.RunUntil([&] { return a.gui()->AllPlayersReady; }));
  eng::DeviceScope scope(*a.device);
  ASSERT_TRUE(a.gm().match.needToKillOpponentToEnterHome);

  // One square before the home columns: every roll would enter a locked column.
  PutEveryPawnAt(a, 50);
  a.gui()->SetTurn();
  EXPECT_TRUE(Unlocked(a));
}

TEST(Stall, APlayerWhoCanStillMoveKeepsTheLocks) {
  Rig rig;
  rig.Start({"alice"}, 1, {.type = MyGameType::TwoPlayer, .mode = MyGameMode::Quick, .bid = 0, .offline = true, .realBoard = true});
  auto& a = rig[0];
  ASSERT_TRUE(rig.RunUntil([&] { return a.gui()->AllPlayersReady; }));
  eng::DeviceScope scope(*a.device);
  PutEveryPawnAt(a, 45);  // five squares to go: small rolls still move
  a.gui()->SetTurn();
  EXPECT_FALSE(Unlocked(a));
}

}  // namespace
