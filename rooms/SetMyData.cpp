#include "rooms/SetMyData.h"

#include "match/GameManager.h"
#include "rooms/WaitingScreen.h"

void SetMyData::Awake() {
  auto& gm = GameManager::Instance();
  gm.refs.matchPlayerObject = gameObject();
  gm.refs.waitingScreenOpener = this;
  gm.refs.backButtonMatchPlayers = backButton;
}

void SetMyData::OnDestroy() {
  auto& gm = GameManager::Instance();
  // Each reference is cleared only if it is still this object's own, so a successor's registration
  // survives.
  if (gm.refs.matchPlayerObject == gameObject()) gm.refs.matchPlayerObject = nullptr;
  if (gm.refs.waitingScreenOpener == this) gm.refs.waitingScreenOpener = nullptr;
  if (gm.refs.backButtonMatchPlayers == backButton) gm.refs.backButtonMatchPlayers = nullptr;
}

void SetMyData::MatchPlayer() {
  auto& gm = GameManager::Instance();
  if (gm.local.avatarMy && avatar) avatar->sprite = gm.local.avatarMy;
  if (nameText) nameText->text = gm.local.nameMy;
  if (auto* screen = waitingScreen ? waitingScreen->GetComponent<WaitingScreen>() : nullptr) screen->reset();
}

void SetMyData::setBackButton(bool active) {
  if (backButton) backButton->SetActive(active);
}
