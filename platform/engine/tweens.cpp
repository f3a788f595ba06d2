// Value tweens: linear progress from 0 to 1 over a duration, advanced once a frame.
#include <algorithm>

#include "platform/engine/scheduler.h"

namespace eng {

TweenId StartTween(TweenSpec spec) {
  auto& d = Device::current();
  auto& s = d.scheduler();
  TweenId id = ++s.nextId;
  Device::Scheduler::TweenEntry e{id, std::move(spec), 0.f, d.frameCount(), false};
  s.tweens.push_back(std::move(e));
  return id;
}

void KillTween(TweenId id) {
  for (auto& t : Device::current().scheduler().tweens)
    if (t.id == id) t.dead = true;
}

bool TweenRunning(TweenId id) {
  for (auto& t : Device::current().scheduler().tweens)
    if (t.id == id && !t.dead) return true;
  return false;
}

TweenId Tween::Value(Component* owner, float from, float to, float duration, std::function<void(float)> onUpdate,
                     std::function<void()> onComplete) {
  TweenSpec spec;
  spec.duration = duration;
  spec.owner = owner;
  spec.onUpdate = [from, to, u = std::move(onUpdate)](float k) {
    if (u) u(from + (to - from) * k);
  };
  spec.onComplete = std::move(onComplete);
  return StartTween(std::move(spec));
}

TweenId Tween::Value(Component* owner, Vector2 from, Vector2 to, float duration, std::function<void(Vector2)> onUpdate,
                     std::function<void()> onComplete) {
  TweenSpec spec;
  spec.duration = duration;
  spec.owner = owner;
  spec.onUpdate = [from, to, u = std::move(onUpdate)](float k) {
    if (u) u(k >= 1.f ? to : Vector2::Lerp(from, to, k));
  };
  spec.onComplete = std::move(onComplete);
  return StartTween(std::move(spec));
}

void Device::runTweens() {
  auto& s = *scheduler_;
  if (s.tweens.empty()) return;
  size_t n = s.tweens.size();
  for (size_t i = 0; i < n; ++i) {
    if (s.tweens[i].dead || s.tweens[i].createdFrame >= frameCount_) continue;
    auto& t = s.tweens[i];
    t.elapsed += t.spec.unscaledTime ? unscaledDeltaTime_ : deltaTime_;
    float k = t.spec.duration <= 0 ? 1.f : std::min(1.f, t.elapsed / t.spec.duration);
    bool done = k >= 1.f;
    if (done) t.dead = true;
    auto update = t.spec.onUpdate;
    auto complete = done ? t.spec.onComplete : nullptr;
    if (update) update(k);
    if (complete) complete();
  }
  std::erase_if(s.tweens, [](auto& t) { return t.dead; });
}

}  // namespace eng
