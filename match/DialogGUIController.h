// The holder of the shared dialogs: the first instance of a device keeps its object across scene
// loads; any later one (the next match scene brings its own) destroys its object.
#pragma once

#include "services/engine.h"

class DialogGUIController : public eng::Component {
 public:
  void Awake() override;
  void OnDestroy() override;

  // The instance kept on the current device, or nullptr.
  static DialogGUIController* Instance();

 private:
  struct Slot {
    DialogGUIController* instance = nullptr;
  };
};
