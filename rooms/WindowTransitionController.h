// The show and hide animations of a window or dialog ("ShowScreen", "HideScreen"); the object
// hides itself when the hide animation ends.
#pragma once

#include "services/engine.h"

class WindowTransitionController : public eng::Component {
 public:
  eng::Animator* animator = nullptr;

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;
  void HideScreen();

 private:
  eng::Event<const std::string&>::Id listener_ = 0;
};
