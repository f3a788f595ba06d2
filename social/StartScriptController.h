// Picks the login scene's first screen: the splash when a login type is stored on the device
// (that login goes on by itself), else the login screen with the starting coins of each road.
#pragma once

#include "services/engine.h"

class StartScriptController : public eng::Component {
 public:
  eng::GameObject* splashCanvas = nullptr;
  eng::GameObject* LoginCanvas = nullptr;
  eng::GameObject* menuCanvas = nullptr;
  eng::GameObject* fbLoginCoinText = nullptr;     // text
  eng::GameObject* guestLoginCoinText = nullptr;  // text

  void Start() override;
  void HideAllElements();
};
