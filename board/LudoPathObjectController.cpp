#include "board/LudoPathObjectController.h"

#include <algorithm>

void LudoPathObjectController::Awake() {
  if (auto* image = GetComponent<eng::Image>()) image->setEnabled(false);
}

void LudoPathObjectController::AddPawn(LudoPawnController* pawn) { pawns.push_back(pawn); }

void LudoPathObjectController::RemovePawn(LudoPawnController* pawn) {
  auto it = std::find(pawns.begin(), pawns.end(), pawn);
  if (it != pawns.end()) pawns.erase(it);
}
