// The not-enough-coins dialog of the menu.
#include "match/GameManager.h"
#include "scenes/rooms/rooms_windows.h"
#include "scenes/rooms/window_parts.h"

namespace rooms_scene {

// Builds the one-button coins dialog and stores it in the GameManager's refs too, so code that
// never sees the return value can reach it.
eng::GameObject* BuildNotEnoughCoins(eng::GameObject* canvas) {
  auto* dialog = parts::MessageDialog(canvas, "NotEnoughCoins", "Not enough coins",
                                      "You need more coins for this bid.", "OK");
  GameManager::Instance().refs.dialog = dialog;
  return dialog;
}

}  // namespace rooms_scene
