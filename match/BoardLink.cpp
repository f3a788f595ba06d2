#include "match/BoardLink.h"

#include "match/GameManager.h"
#include "match/MatchSessionLink.h"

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

bool ShowOnBoard(const session::Show& show) {
  using Kind = session::Show::Kind;
  const std::string what = session::Describe(show.event);
  auto* b = Board();
  switch (show.kind) {
    case Kind::Roll:
      Fed(what, show.events);
      if (b) b->ShowRoll(show.seat, std::get<session::Roll>(show.event).value);
      return true;
    case Kind::Walk: {
      auto& move = std::get<session::Move>(show.event);
      Fed(what, show.events);
      if (b) b->ShowWalk(show.seat, move.pawn, move.steps, show.events);
      return true;
    }
    case Kind::Removal:
      Fed(what, show.events);
      if (b) b->ShowRemoval(show.events);
      return true;
    default: return false;
  }
}

void ShowPositionOnBoard(const model::MatchModel& model) {
  if (auto* b = Board()) b->ShowPosition(model);
}

bool AnyBoardMoveInProgress() {
  auto* b = Board();
  return b && b->AnyMoveInProgress();
}

}  // namespace match
