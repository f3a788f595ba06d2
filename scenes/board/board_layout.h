// The board's scene objects: the board picture, the 76 squares, the home locks and the 16 pawns
// in their bases, with every component field filled as a layout would fill it.
//
//   parent
//   └ BoardArea          stretched over the parent; the board is scaled to fill its width
//     └ Board            kBoardSize square; squares and pawns share its frame (board units)
//       ├ BoardPicture   the picture; the match screen rotates it (squares and pawns stay)
//       ├ Squares        Square0 ... Square75
//       ├ HomeLocks      HomeLock0 ... HomeLock3, hidden
//       └ Pawns          Pawn<slot>_<i>, all 16 siblings so that one can be brought to the front
//
// Call it while the scene is being built (or inside an eng::BuildScope) so that the components
// wake up with their fields filled.
#pragma once

#include <array>
#include <vector>

#include "services/engine.h"

class LudoPathObjectController;
class LudoPawnController;

namespace board_scene {

struct BoardObjects {
  eng::GameObject* area = nullptr;
  eng::GameObject* board = nullptr;
  eng::GameObject* picture = nullptr;
  std::vector<LudoPathObjectController*> squares;  // by square number (board_geometry.h)
  // By colour slot (0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right), then pawn index.
  std::array<std::array<LudoPawnController*, 4>, 4> pawns{};
  std::array<std::array<eng::GameObject*, 4>, 4> pawnObjects{};
  std::array<std::array<eng::GameObject*, 4>, 4> pawnTops{};
  std::array<std::array<eng::GameObject*, 4>, 4> pawnTopsMultiple{};
  std::array<eng::GameObject*, 4> homeLocks{};
};

BoardObjects BuildBoard(eng::Device& device, eng::GameObject* parent);

}  // namespace board_scene
