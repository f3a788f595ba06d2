// What the match screen asks of the board's pawns and dice. The board controller implements it
// and registers itself as `GameManager.match.board`, so the match screen never names a board
// class; without a board the calls do nothing.
#pragma once

#include <cstdint>

#include "services/engine.h"

class IBoardLink {
 public:
  virtual ~IBoardLink() = default;
  virtual void SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex) = 0;
  // Sends a pawn back to its base.
  virtual void SendPawnHome(eng::GameObject* pawn) = 0;
  // Lays the shadow over a dice (or lifts it).
  virtual void SetDiceShadow(eng::GameObject* dice, bool shaded) = 0;
  // Some pawn is still walking (the rules of its move are still to be shown).
  virtual bool AnyMoveInProgress() const = 0;
  // The arrival number (`match::NextArrival`) of the oldest board event still waiting for its
  // point of the match; none: the largest number.
  virtual uint64_t OldestWaitingArrival() const = 0;
};

namespace match {

void SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex);
void SendPawnHome(eng::GameObject* pawn);
void SetDiceShadow(eng::GameObject* dice, bool shaded);
bool AnyBoardMoveInProgress();
uint64_t OldestWaitingBoardEvent();

}  // namespace match
