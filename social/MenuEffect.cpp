/*
 * Hides the image, then after a random delay of up to one second shows it and starts its animation
 * at random speed.
 */
#include "social/MenuEffect.h"

void MenuEffect::Start() {
  if (auto* img = GetComponent<eng::Image>()) img->setEnabled(false);
  Invoke("start", device().random().Range(0.f, 1.f), [this] { start(); });
}

void MenuEffect::start() {
  if (auto* img = GetComponent<eng::Image>()) img->setEnabled(true);
  if (auto* anim = GetComponent<eng::Animator>()) {
    anim->speed = device().random().Range(0.1f, 0.3f);
    anim->Play("Menu_Effect");
  }
}
