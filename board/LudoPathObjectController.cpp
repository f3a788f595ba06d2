#include "board/LudoPathObjectController.h"

#include <algorithm>

#include "board/LudoPawnController.h"

void LudoPathObjectController::Awake() {
  if (auto* image = GetComponent<eng::Image>()) image->setEnabled(false);
}

void LudoPathObjectController::AddPawn(LudoPawnController* pawn) { pawns.push_back(pawn); }

void LudoPathObjectController::RemovePawn(LudoPawnController* pawn) {
  auto it = std::find(pawns.begin(), pawns.end(), pawn);
  if (it != pawns.end()) pawns.erase(it);
}

ludo::SquareView LudoPathObjectController::view() const {
  ludo::SquareView v;
  v.count = int(pawns.size());
  v.isProtected = isProtectedPlace;
  if (!pawns.empty()) {
    v.firstInJoint = pawns.front()->pawnInJoint != nullptr;
    v.firstOwner = pawns.front()->playerIndex;
  }
  for (auto* p : pawns)
    if (p->playerIndex >= 0 && p->playerIndex < 32) v.owners |= 1u << p->playerIndex;
  return v;
}
