#include "board/BoardSquare.h"

#include <algorithm>

void BoardSquare::Awake() {
  if (auto* image = GetComponent<eng::Image>()) image->setEnabled(false);
}

void BoardSquare::AddPawn(BoardPawn* pawn) { pawns.push_back(pawn); }

void BoardSquare::RemovePawn(BoardPawn* pawn) {
  auto it = std::find(pawns.begin(), pawns.end(), pawn);
  if (it != pawns.end()) pawns.erase(it);
}
