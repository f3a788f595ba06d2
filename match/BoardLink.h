// What the match screen asks of the board's pawns and dice. The board controller implements it
// and registers itself as `GameManager.match.board`, so the match screen never names a board
// class; without a board the calls do nothing.
#pragma once

#include "model/MatchEvents.h"
#include "session/MatchSession.h"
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
  // What the match session took from another device, for the board to show: the seat's roll
  // (its dice animate), the seat's move (the pawn walks; `events` are what the move did) and
  // pawns taken off. The model has them already.
  virtual void ShowRoll(int seat, int value) = 0;
  virtual void ShowWalk(int seat, int pawn, int steps, const model::Events& events) = 0;
  virtual void ShowRemoval(const model::Events& events) = 0;
  // Lays every pawn out as the model has it, without walking (a match rebuilt from the
  // referee's snapshot).
  virtual void ShowPosition(const model::MatchModel& model) = 0;
};

namespace match {

void SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex);
void SendPawnHome(eng::GameObject* pawn);
void SetDiceShadow(eng::GameObject* dice, bool shaded);
bool AnyBoardMoveInProgress();
// Shows on the board a roll, a move or a removal that the match session applied; false (and
// nothing shown) for what the board does not show.
bool ShowOnBoard(const session::Show& show);
void ShowPositionOnBoard(const model::MatchModel& model);

}  // namespace match
