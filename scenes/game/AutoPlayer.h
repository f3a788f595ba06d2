// Plays the local player's own turns by itself (for scripted clients): rolls when the dice is
// offered, moves the pawn a bot would choose, and leaves the finish window for the menu. Put
// it on a persistent object; it acts only while a match screen is loaded.
#pragma once

#include "services/engine.h"

class AutoPlayer : public eng::Component {
 public:
  float thinkSeconds = 0.6f;  // a pause before each press, as a person takes
  void Update() override;

 private:
  enum class Pending { None, Roll, Move, Leave };
  Pending pending_ = Pending::None;
  double at_ = 0;
};
