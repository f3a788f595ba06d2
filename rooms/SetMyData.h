// Opens the waiting screen for a new search or private room: the local player's picture, then
// a fresh screen.
#pragma once

#include "online/RoomScreens.h"
#include "services/engine.h"

class SetMyData : public eng::Component, public IWaitingScreenOpener {
 public:
  eng::Image* avatar = nullptr;           // the local player's picture
  eng::Text* nameText = nullptr;          // the local player's name
  eng::GameObject* waitingScreen = nullptr;  // carries WaitingScreen
  eng::GameObject* backButton = nullptr;

  void Awake() override;
  void OnDestroy() override;
  void MatchPlayer() override;
  void setBackButton(bool active) override;
};
