// The board's turn interface, driven by the turn cycle of the match screen.
#pragma once

class IMiniGame {
 public:
  virtual ~IMiniGame() = default;
  virtual void setMyTurn() = 0;
  virtual void setOpponentTurn() = 0;
  virtual void CheckShot() = 0;
  virtual void BotTurn(bool first) = 0;
};
