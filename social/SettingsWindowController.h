// The settings window: five switches kept in the device store (1: off; 0 or missing: on).
#pragma once

#include "services/engine.h"

class SettingsWindowController : public eng::Component {
 public:
  eng::Toggle* Sounds = nullptr;
  eng::Toggle* Vibrations = nullptr;
  eng::Toggle* Notifications = nullptr;
  eng::Toggle* FriendsRequests = nullptr;
  eng::Toggle* PrivateRoomRequests = nullptr;

  void OnEnable() override;

 private:
  bool wired_ = false;
};
