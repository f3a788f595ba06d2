// Sits on the rolling dice and tells its dice when the roll animation has ended.
#pragma once

#include "services/engine.h"

class SeatDice;

class DiceAnimationRelay : public eng::Component {
 public:
  SeatDice* mainDice = nullptr;

  void Awake() override;
  void OnDestroy() override;
  void FinishAnim();

 private:
  eng::Event<const std::string&>::Id listener_ = 0;
};
