#include "rooms/SetMyData.h"

#include "match/GameManager.h"
#include "rooms/ControlAvatars.h"

void SetMyData::Awake() {
  auto& gm = GameManager::Instance();
  gm.matchPlayerObject = gameObject();
  gm.backButtonMatchPlayers = backButton;
}

void SetMyData::OnDestroy() {
  auto& gm = GameManager::Instance();
  if (gm.matchPlayerObject == gameObject()) gm.matchPlayerObject = nullptr;
  if (gm.backButtonMatchPlayers == backButton) gm.backButtonMatchPlayers = nullptr;
}

void SetMyData::MatchPlayer() {
  auto& gm = GameManager::Instance();
  if (gm.avatarMy && avatar) avatar->sprite = gm.avatarMy;
  if (nameText) nameText->text = gm.nameMy;
  if (auto* screen = controlAvatars ? controlAvatars->GetComponent<ControlAvatars>() : nullptr) screen->reset();
}

void SetMyData::setBackButton(bool active) {
  if (backButton) backButton->SetActive(active);
}
