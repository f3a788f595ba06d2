#include "match/StartCountdown.h"

#include "services/tween.h"

namespace match {

namespace {

// The device's count, while its scene is loaded.
struct CountdownSlot {
  StartCountdown* countdown = nullptr;
};

}  // namespace

void StartCountdown::Awake() {
  device().Singleton<CountdownSlot>().countdown = this;
  eng::SetActive(panel, false);
}

void StartCountdown::OnDestroy() {
  auto& slot = device().Singleton<CountdownSlot>();
  if (slot.countdown == this) slot.countdown = nullptr;
}

float StartCountdown::Begin(eng::Device& device) {
  if (auto* c = device.Singleton<CountdownSlot>().countdown; c && c->panel && c->number) {
    c->StopAllCoroutines();
    c->StartCoroutine(c->count());
  }
  return kSeconds;
}

std::string StartCountdown::Showing(eng::Device& device) {
  auto* c = device.Singleton<CountdownSlot>().countdown;
  return c && c->panel && c->number && c->panel->activeInHierarchy() ? c->number->text : std::string();
}

// Each number comes in large and settles: only the look changes, so a headless run may pass
// over its frames.
void StartCountdown::pop() {
  auto* rect = &panel->transform();
  eng::TweenSpec spec;
  spec.duration = 0.25f;
  spec.owner = this;
  spec.poseOnly = true;
  spec.onUpdate = [rect](float t) {
    const float s = 1.35f - 0.35f * t;
    rect->localScale = {s, s, 1};
  };
  eng::StartTween(std::move(spec));
}

eng::Routine StartCountdown::count() {
  panel->SetActive(true);
  for (int k = kFrom; k >= 1; --k) {
    number->text = std::to_string(k);
    pop();
    if (tick) tick->Play();
    co_await eng::WaitForSeconds(kStepSeconds);
  }
  number->text = "Go!";
  pop();
  co_await eng::WaitForSeconds(kGoSeconds);
  panel->SetActive(false);
}

}  // namespace match
