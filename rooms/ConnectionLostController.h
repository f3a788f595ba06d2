// The connection-lost dialog, kept across scenes. Shown when the device has no internet at
// start, when a login fails and when the realtime connection drops without being asked to (a
// match or a search cut off); while it is up the road back through the login scene is tried
// again every few seconds, so a player whose server comes back returns to the menu.
#pragma once

#include "online/RoomScreens.h"
#include "services/engine.h"

class ConnectionLostController : public eng::Component, public IConnectionLostDialog {
 public:
  static constexpr float kRetrySeconds = 5.0f;

  eng::GameObject* canvas = nullptr;
  eng::GameObject* noInternet = nullptr;  // the wording shown when the device is offline
  bool retryAutomatically = true;

  void Awake() override;
  void OnDestroy() override;
  void showDialog() override;
  void closeApp();
  void destroy() override;
  // Back through the login scene (the hub's switch of user, or a fresh login scene).
  void retryConnection();
};
