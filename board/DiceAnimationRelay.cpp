#include "board/DiceAnimationRelay.h"

#include "board/SeatDice.h"

void DiceAnimationRelay::Awake() {
  if (auto* anim = GetComponent<eng::Animator>())
    listener_ = anim->onStateEnd.AddListener([this](const std::string& state) {
      if (state == SeatDice::RollAnimation) FinishAnim();
    });
}

void DiceAnimationRelay::OnDestroy() {
  if (auto* anim = GetComponent<eng::Animator>(); anim && listener_) anim->onStateEnd.RemoveListener(listener_);
}

void DiceAnimationRelay::FinishAnim() {
  if (mainDice) mainDice->SetDiceValue();
}
