// The board's turn interface, driven by the match screen: whose turn it is, and what the session
// said comes next after a roll or a walk of a seat this device plays.
#pragma once

#include <vector>

class IBoardTurns {
 public:
  virtual ~IBoardTurns() = default;
  // The local player's turn: the dice is offered.
  virtual void setMyTurn() = 0;
  // Another seat's turn: the local dice is taken back and nothing is lit.
  virtual void setOpponentTurn() = 0;
  // A bot's turn: it rolls after its thinking time, from the room's shared lists.
  virtual void BotTurn() = 0;
  // The current seat's pawns that may move with the roll of `value` are lit.
  virtual void ShowMovable(int value, const std::vector<int>& pawns) = 0;
  // Nothing is lit any more (the player chose).
  virtual void HideMovable() = 0;
  // The current seat's `pawn` moves: a bot's after its thinking time when `thinkFirst`, the local
  // player's announced to the room.
  virtual void MovePawn(int pawn, bool thinkFirst) = 0;
  // The current seat rolls again.
  virtual void OfferRollAgain() = 0;
};
