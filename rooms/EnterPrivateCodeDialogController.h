// The code entry of the private room window: 8 digits, then "Join". A code that leads to no
// room shows the room-not-found dialog; the room's bid is checked once inside (by the hub).
#pragma once

#include "services/engine.h"

class MatchConfigWindow;

class EnterPrivateCodeDialogController : public eng::Component {
 public:
  static constexpr size_t kCodeLength = 8;

  eng::InputField* inputField = nullptr;
  eng::GameObject* confirmationText = nullptr;  // the hint while the code is too short
  eng::Button* joinButton = nullptr;
  MatchConfigWindow* GameConfiguration = nullptr;
  eng::GameObject* failedDialog = nullptr;  // room not found

  void Awake() override;
  void OnEnable() override;
  void OnDestroy() override;
  void onValueChanged();
  void JoinByRoomID();

 private:
  eng::Event<const std::string&>::Id listener_ = 0;
};
