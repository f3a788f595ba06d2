#include "rooms/EnterPrivateCodeDialogController.h"

#include <algorithm>

#include "match/GameManager.h"
#include "online/OnlineHub.h"

void EnterPrivateCodeDialogController::Awake() {
  if (joinButton) joinButton->interactable = false;
  if (inputField) {
    inputField->characterLimit = int(kCodeLength);
    listener_ = inputField->onValueChanged.AddListener([this](const std::string&) { onValueChanged(); });
  }
}

void EnterPrivateCodeDialogController::OnDestroy() {
  if (inputField) inputField->onValueChanged.RemoveListener(listener_);
}

void EnterPrivateCodeDialogController::OnEnable() {
  if (inputField) inputField->setText("", false);
  if (confirmationText) confirmationText->SetActive(false);
  if (joinButton) joinButton->interactable = false;
}

void EnterPrivateCodeDialogController::onValueChanged() {
  // With seven digits the hint shows and the button stays locked; the eighth digit swaps the two.
  const std::string text = inputField ? inputField->text() : std::string();
  // Codes are digits only; anything else can never name a room.
  bool complete = text.size() >= kCodeLength &&
                  std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (confirmationText) confirmationText->SetActive(!complete);
  if (joinButton) joinButton->interactable = complete;
}

void EnterPrivateCodeDialogController::JoinByRoomID() {
  auto* hub = GameManager::Instance().refs.onlineHub;
  if (!hub || !inputField) return;
  eng::Log("Rooms count: " + std::to_string(hub->rooms.size()));
  eng::GameObject* failed = failedDialog;
  if (!hub->JoinPrivateRoomByCode(inputField->text(), [failed] {
        if (failed) {
          failed->SetActive(true);
          failed->SetAsLastSibling();
        }
      }))
    if (failed) failed->SetActive(true);
}
