#include "match/PlayerAvatarController.h"

void PlayerAvatarController::SetName(const std::string& text) {
  if (Name)
    if (auto* t = Name->GetComponent<eng::Text>()) t->text = text;
}

void PlayerAvatarController::PlayerLeftRoom() {
  if (finished) return;
  if (PlayerLeftRoomAudio) PlayerLeftRoomAudio->Play();
  Active = false;
  SetAway(false);
  SetName("");
  if (MainObject) MainObject->transform().localScale = {0.8f, 0.8f, MainObject->transform().localScale.z};
  if (leftRoomObject) leftRoomObject->SetActive(true);
}

void PlayerAvatarController::setPositionSprite(int place) {
  if (!Position) return;
  Position->SetActive(true);
  // Place 1 uses sprite 0; a place without a sprite leaves the image unchanged.
  if (auto* img = Position->GetComponent<eng::Image>())
    if (place >= 1 && place <= int(PositionSprites.size())) img->sprite = PositionSprites[size_t(place - 1)];
}

void PlayerAvatarController::SetAway(bool away) {
  if (Reconnecting) Reconnecting->SetActive(away && Active);
}
