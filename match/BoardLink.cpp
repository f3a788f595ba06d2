/*
 * Passes each call on to the board registered on the match at that moment. The pointer is looked
 * up again every time, so none is held after a board changes.
 */
#include "match/BoardLink.h"

#include "match/GameManager.h"

namespace match {

namespace {
IBoardLink* Board() { return GameManager::Instance().match.board; }
}  // namespace

void SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex) {
  if (auto* b = Board(); b && pawn) b->SetPawnPlayerIndex(pawn, seatIndex);
}

void SendPawnHome(eng::GameObject* pawn) {
  if (auto* b = Board(); b && pawn) b->SendPawnHome(pawn);
}

void SetDiceShadow(eng::GameObject* dice, bool shaded) {
  if (auto* b = Board(); b && dice) b->SetDiceShadow(dice, shaded);
}

// UINT64_MAX stands for nothing waiting, so it never wins a search for the smallest arrival.
uint64_t OldestWaitingBoardEvent() {
  auto* b = Board();
  return b ? b->OldestWaitingArrival() : UINT64_MAX;
}

bool AnyBoardMoveInProgress() {
  auto* b = Board();
  return b && b->AnyMoveInProgress();
}

}  // namespace match
