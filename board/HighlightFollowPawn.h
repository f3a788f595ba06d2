// The ring under a pawn that may be chosen. It only remembers its own transform and its
// parent's, which the layout uses to keep it with the pawn.
#pragma once

#include "services/engine.h"

class HighlightFollowPawn : public eng::Component {
 public:
  eng::RectTransform* tr = nullptr;
  eng::RectTransform* ptr = nullptr;

  void Awake() override {
    tr = &gameObject()->transform();
    ptr = gameObject()->parent() ? &gameObject()->parent()->transform() : nullptr;
  }
};
