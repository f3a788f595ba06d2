// One square of the board: an invisible marker with a position, and the pawns standing on it in
// the order their moves ended there.
#pragma once

#include <vector>

#include "services/engine.h"

class BoardPawn;

class BoardSquare : public eng::Component {
 public:
  std::vector<BoardPawn*> pawns;
  bool isProtectedPlace = false;

  // Squares are positions, not drawings: the marker image is only for laying the board out.
  void Awake() override;

  void AddPawn(BoardPawn* pawn);
  // Removes the first occurrence; a pawn that is not listed changes nothing.
  void RemovePawn(BoardPawn* pawn);

  eng::Vector2 position() const { return transform().anchoredPosition; }
};
