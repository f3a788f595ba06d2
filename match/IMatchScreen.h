// What the board asks of the match screen: the turn clocks, the end of a turn, a player's
// finish and whose turn it is. The match screen's controller implements it on the object the
// board controller's `GameGui` names.
#pragma once

namespace eng {
class AudioSource;
}

class IMatchScreen {
 public:
  virtual ~IMatchScreen() = default;

  // Pauses the current seat's turn clock.
  virtual void PauseTimers() = 0;
  // Restarts the current seat's turn clock.
  virtual void restartTimer() = 0;
  // Ends the local (or bot) turn and passes it on.
  virtual void SendFinishTurn() = 0;
  // The current player has brought home the pawns that end their game.
  virtual void FinishedGame() = 0;
  // Seat index (turn order) of the current player.
  virtual int getCurrentPlayerIndex() const = 0;
  // The sound played when the local player may roll; may be null.
  virtual eng::AudioSource* getMyTurnSource() const = 0;
};
