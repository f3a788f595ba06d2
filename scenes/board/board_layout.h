// The board's scene objects: the board picture, the 76 squares, the home locks and the 16 pawns
// in their bases, with every component field filled as a layout would fill it.
//
//   parent
//   ├ GameSpecific       the board controller (BoardController)
//   └ BoardArea          stretched over the parent; the board is scaled to fill its width
//     └ Board            kBoardSize square; squares and pawns share its frame (board units)
//       ├ BoardPicture   the picture; the match screen rotates it (squares and pawns stay)
//       ├ Squares        Square0 ... Square75
//       ├ HomeLocks      HomeLock0 ... HomeLock3, hidden
//       ├ Pawns          Pawn<slot>_<i>, all 16 siblings so that one can be brought to the front
//       └ Effects        what a move did, shown for a moment (board/BoardEffects.h), over the pawns
//
// Call it while the scene is being built (or inside an eng::BuildScope) so that the components
// wake up with their fields filled. The scene builder then makes the four dice (BuildDice),
// hands each to its colour slot (ConnectDice) and sets `controller->GameGui` to the object of
// the match screen, all before the build ends.
//
// Colour slot k is screen seat k: its pawns, home lock and dice belong to the player shown at
// screen seat k; slot 0 (bottom-left) is the local player.
#pragma once

#include <array>
#include <vector>

#include "services/engine.h"

class SeatDice;
class BoardController;
class BoardSquare;
class BoardPawn;

namespace board_scene {

struct BoardObjects {
  eng::GameObject* gameSpecific = nullptr;
  BoardController* controller = nullptr;
  eng::GameObject* area = nullptr;
  eng::GameObject* board = nullptr;
  eng::GameObject* picture = nullptr;
  std::vector<BoardSquare*> squares;  // by square number (board_geometry.h)
  // By colour slot (0 bottom-left, 1 top-left, 2 top-right, 3 bottom-right), then pawn index.
  std::array<std::array<BoardPawn*, 4>, 4> pawns{};
  std::array<std::array<eng::GameObject*, 4>, 4> pawnObjects{};
  std::array<std::array<eng::GameObject*, 4>, 4> pawnTops{};
  std::array<std::array<eng::GameObject*, 4>, 4> pawnTopsMultiple{};
  std::array<eng::GameObject*, 4> homeLocks{};
  eng::GameObject* effects = nullptr;
};

BoardObjects BuildBoard(eng::Device& device, eng::GameObject* parent);

// A dice for colour slot `slot` (120 units square, centred in `parent` until placed):
//   Dice<slot>: Button, AudioSource, SeatDice
//   ├ DiceValue     the face
//   ├ DiceRolling   rolling picture, Animator "RollDiceAnimation", DiceAnimationRelay (hidden)
//   ├ Shadow        laid over the dice while it may not be rolled
//   └ Arrow         above the dice while it may be rolled (hidden)
// `isMyDice` only for slot 0, the local player's.
struct DiceObjects {
  eng::GameObject* root = nullptr;
  SeatDice* controller = nullptr;
};
DiceObjects BuildDice(eng::Device& device, eng::GameObject* parent, const BoardObjects& board, int slot);

// Makes `dice` the dice of slot `slot`: the board controller's entry and its pawns' `dice`.
void ConnectDice(BoardObjects& board, int slot, eng::GameObject* dice);

}  // namespace board_scene
