// One sector of the fortune wheel, as the window's layout sets it up.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "services/engine.h"

struct FortuneWheelSector {
  eng::GameObject* ValueTextObject = nullptr;  // label drawn on the sector
  std::string RewardValue = "100";             // the label's text
  int Probability = 100;                        // weight in the draw
  // Coins the sector pays; they are credited in the same record update that charges the spin.
  int RewardCoinsAmount = 100;
  // Run when the wheel stops on this sector (the layout binds the wheel's reward display).
  std::vector<std::function<void()>> RewardCallback;
};
