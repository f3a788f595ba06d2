// Sits on the rolling dice and tells its dice when the roll animation has ended.
#pragma once

#include "services/engine.h"

class GameDiceController;

class DiceController2 : public eng::Component {
 public:
  GameDiceController* mainDice = nullptr;

  void Awake() override;
  void OnDestroy() override;
  void FinishAnim();

 private:
  eng::Event<const std::string&>::Id listener_ = 0;
};
