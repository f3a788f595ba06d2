// One button of the table screen: a match of `tableNumber` seats for `fee` coins, online (a
// public search) or, after the menu's offline entry, against the computer on this device.
#pragma once

#include "services/engine.h"

class TableChoiceButton : public eng::Component {
 public:
  int tableNumber = 2;
  int fee = 0;
  // The "Play" badge: green while the purse covers the fee, grey with "Need coins" otherwise
  // (a press still says why).
  eng::Image* playBadge = nullptr;
  eng::Text* playText = nullptr;

  // The button's only listener is startGame.
  void Awake() override;
  void Update() override;
  void startGame();

 private:
  int shown_ = -1;  // 1 affordable, 0 not, -1 not shown yet
};
