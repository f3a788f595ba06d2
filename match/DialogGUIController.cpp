/*
 * Keeps one dialog holder in a slot belonging to the device: Awake claims the slot or gives way,
 * and OnDestroy frees it.
 */
#include "match/DialogGUIController.h"

void DialogGUIController::Awake() {
  auto& slot = device().Singleton<Slot>();
  if (slot.instance && slot.instance != this) {
    device().Destroy(gameObject());
    return;
  }
  slot.instance = this;
  // Only a root can outlive its scene.
  if (gameObject()->parent()) gameObject()->SetParent(nullptr);
  gameObject()->DontDestroyOnLoad();
}

void DialogGUIController::OnDestroy() {
  auto& slot = device().Singleton<Slot>();
  // A rejected duplicate ends up here too and must not clear the slot of the kept instance.
  if (slot.instance == this) slot.instance = nullptr;
}

DialogGUIController* DialogGUIController::Instance() {
  auto* d = eng::Device::currentOrNull();
  if (!d) return nullptr;
  auto* slot = d->FindSingleton<Slot>();
  return slot ? slot->instance : nullptr;
}
