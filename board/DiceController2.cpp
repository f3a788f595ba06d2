/*
 * Turns the end of the roll animation into a SetDiceValue call on mainDice; the ends of other
 * animation states are ignored.
 */
#include "board/DiceController2.h"

#include "board/GameDiceController.h"

void DiceController2::Awake() {
  if (auto* anim = GetComponent<eng::Animator>())
    listener_ = anim->onStateEnd.AddListener([this](const std::string& state) {
      if (state == GameDiceController::RollAnimation) FinishAnim();
    });
}

void DiceController2::OnDestroy() {
  // The listener captures this, so it must not outlive the component.
  if (auto* anim = GetComponent<eng::Animator>(); anim && listener_) anim->onStateEnd.RemoveListener(listener_);
}

void DiceController2::FinishAnim() {
  if (mainDice) mainDice->SetDiceValue();
}
