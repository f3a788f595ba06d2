// A coin counter of the menu's frames: shows the purse when it appears (also 0) and follows it.
#pragma once

#include "services/engine.h"

class UpdateCoinsFrameValue : public eng::Component {
 public:
  int currentValue = 0;
  eng::GameObject* text = nullptr;  // its text element (this object's when empty)

  void OnEnable() override;
  void Refresh();
};
