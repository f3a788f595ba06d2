// A decorative sparkle of the menu: hidden at first, it appears after a random moment and plays
// its animation "Menu_Effect" at a random slow speed, so sparkles never blink in step.
#pragma once

#include "services/engine.h"

class MenuEffect : public eng::Component {
 public:
  void Start() override;
  void start();
};
