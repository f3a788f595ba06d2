// What the board and the seat clocks ask of the match screen: the turn clocks, the end of a turn,
// a player's finish, whose turn it is, what the board has shown of a turn, and a local clock
// that ran out. The match screen's controller
// implements it on the object the board controller's `GameGui` names.
#pragma once

#include "model/MatchEvents.h"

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
  // What the board has shown of a seat that this device plays (its own player's or a bot's):
  // its roll, and the walk of its move (`events` are what the move did). The screen takes the
  // turn's next step as the session says (match/TurnSteps).
  virtual void RollShown(int seat, int value) = 0;
  virtual void WalkShown(int seat, const model::Events& events) = 0;
  // The local player's clock ran out: the turn ends on this device and goes out to the others.
  virtual void ClockRanOut() = 0;
  // Seat index (turn order) of the current player.
  virtual int getCurrentPlayerIndex() const = 0;
  // The sound played when the local player may roll; may be null.
  virtual eng::AudioSource* getMyTurnSource() const = 0;
};
