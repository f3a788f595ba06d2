#include "rooms/ConnectionLostController.h"

#include "match/GameManager.h"
#include "online/OnlineHub.h"

void ConnectionLostController::Awake() {
  gameObject()->DontDestroyOnLoad();
  auto& gm = GameManager::Instance();
  if (gm.refs.connectionLost && gm.refs.connectionLost != this) {
    device().Destroy(gameObject());  // one dialog per device
    return;
  }
  gm.refs.connectionLost = this;
  if (device().internetReachability == eng::Reachability::NotReachable) showDialog();
}

void ConnectionLostController::OnDestroy() {
  auto& gm = GameManager::Instance();
  // A duplicate destroyed by Awake must not clear the reference to the dialog that stays.
  if (gm.refs.connectionLost == this) gm.refs.connectionLost = nullptr;
}

void ConnectionLostController::showDialog() {
  eng::Log("Connection lost dialog");
  const bool offline = device().internetReachability == eng::Reachability::NotReachable;
  if (noInternet) noInternet->SetActive(offline);
  gameObject()->SetAsLastSibling();  // over whatever scene is showing
  if (canvas) canvas->SetActive(true);
  // Showing the dialog again while a retry is pending does not add a second timer.
  if (retryAutomatically && !IsInvoking("retryConnection"))
    Invoke("retryConnection", kRetrySeconds, [this] { retryConnection(); });
}

void ConnectionLostController::closeApp() { device().Quit(); }

void ConnectionLostController::destroy() { device().Destroy(gameObject()); }

void ConnectionLostController::retryConnection() {
  if (device().internetReachability == eng::Reachability::NotReachable) {
    Invoke("retryConnection", kRetrySeconds, [this] { retryConnection(); });
    return;
  }
  eng::Log("Reconnecting");
  if (auto* window = GameManager::Instance().refs.reconnectingWindow) window->SetActive(true);
  if (canvas) canvas->SetActive(false);
  if (auto* hub = GameManager::Instance().refs.onlineHub) {
    hub->switchUser();  // goes with this dialog; the login scene makes a new one
    return;
  }
  auto& gm = GameManager::Instance();
  gm.resetAllData();
  destroy();
  device().LoadScene("LoginSplash");
}
