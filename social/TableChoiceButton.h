// One button of the table screen: a match of `tableNumber` seats for `fee` coins, online (a
// public search) or, after the menu's offline entry, against the computer on this device.
#pragma once

#include "services/engine.h"

class TableChoiceButton : public eng::Component {
 public:
  int tableNumber = 2;
  int fee = 0;

  // The button's only listener is startGame.
  void Awake() override;
  void startGame();
};
