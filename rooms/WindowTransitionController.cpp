/*
 * Plays a window's show and hide animations and switches the object off once hiding has ended.
 */
#include "rooms/WindowTransitionController.h"

void WindowTransitionController::Awake() {
  animator = GetComponent<eng::Animator>();
  if (animator)
    listener_ = animator->onStateEnd.AddListener([this](const std::string& state) {
      if (state == "HideScreen") gameObject()->SetActive(false);
    });
}

void WindowTransitionController::OnDestroy() {
  if (animator) animator->onStateEnd.RemoveListener(listener_);
}

void WindowTransitionController::OnEnable() {
  if (animator && animator->states.count("ShowScreen")) animator->Play("ShowScreen");
}

void WindowTransitionController::HideScreen() {
  // Without a hide animation no end event would ever come, so the object is switched off directly.
  if (animator && animator->states.count("HideScreen"))
    animator->Play("HideScreen");
  else
    gameObject()->SetActive(false);
}
