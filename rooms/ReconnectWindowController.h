// The "Reconnecting..." window, kept across scenes: shown while the road back through the login
// scene runs after a lost connection, hidden once the menu is reached.
#pragma once

#include "services/engine.h"

class ReconnectWindowController : public eng::Component {
 public:
  eng::GameObject* window = nullptr;

  void Awake() override;
  void OnDestroy() override;
  void Update() override;
  void destroy();
};
