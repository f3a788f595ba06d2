// The window stack: a window that is shown goes over its siblings, and so does each holder it
// sits in up to the scene's root (roots keep their order: persistent dialogs raise themselves).
// A dialog opened from a window thus lies over that window, whatever order the layout built
// them in. Every Dimmer carries it, and so do the screens that are shown by a child of a holder.
#pragma once

#include <memory>

#include "services/engine.h"

namespace game_scene::ui {

class RaiseWhenShown : public eng::Component {
 public:
  void OnEnable() override {
    // A press between frames raises it at once, so the very next frame and press see it on
    // top; inside a frame the move waits for the next one, not to reorder a tree being walked.
    if (!device().inFrame()) return raise(gameObject());
    auto* go = gameObject();
    device().Post([go, alive = alive_] {
      if (*alive) raise(go);
    });
  }
  void OnDestroy() override { *alive_ = false; }

 private:
  static void raise(eng::GameObject* go) {
    if (go->destroyed() || !go->activeInHierarchy()) return;
    for (auto* g = go; g->parent(); g = g->parent()) g->SetAsLastSibling();
  }
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace game_scene::ui
