/*
 * Keeps one reconnecting window alive across scenes and hides it in the menu.
 */
#include "rooms/ReconnectWindowController.h"

#include "match/GameManager.h"

void ReconnectWindowController::Awake() {
  gameObject()->DontDestroyOnLoad();
  auto& gm = GameManager::Instance();
  // A later scene may bring its own copy; the first one registered stays and the newcomer destroys
  // itself.
  if (gm.refs.reconnectingWindow && gm.refs.reconnectingWindow != window) {
    device().Destroy(gameObject());
    return;
  }
  gm.refs.reconnectingWindow = window;
}

void ReconnectWindowController::OnDestroy() {
  auto& gm = GameManager::Instance();
  // A rejected copy has a different window, so its end leaves the registered one in place.
  if (gm.refs.reconnectingWindow == window) gm.refs.reconnectingWindow = nullptr;
}

void ReconnectWindowController::Update() {
  // The road ends at the menu.
  if (window && window->activeSelf() && device().activeScene() == "MenuScene") window->SetActive(false);
}

void ReconnectWindowController::destroy() { device().Destroy(gameObject()); }
