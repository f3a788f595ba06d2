// Value tweens: linear progress from 0 to 1 over a duration, advanced once a frame.
#include <algorithm>

#include "platform/engine/scheduler.h"

namespace eng {

TweenId StartTween(TweenSpec spec) {
  auto& d = Device::current();
  auto& s = d.scheduler();
  TweenId id = ++s.nextId;
  Device::Scheduler::TweenEntry e{id, std::make_unique<TweenSpec>(std::move(spec)), 0.f, d.frameCount(), false};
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

namespace {
TweenSpec Between(Component* owner, Vector2 from, Vector2 to, float duration, std::function<void(Vector2)> onUpdate,
                  std::function<void()> onComplete) {
  TweenSpec spec;
  spec.duration = duration;
  spec.owner = owner;
  spec.onUpdate = [from, to, u = std::move(onUpdate)](float k) {
    if (u) u(k >= 1.f ? to : Vector2::Lerp(from, to, k));
  };
  spec.onComplete = std::move(onComplete);
  return spec;
}
}  // namespace

TweenId Tween::Value(Component* owner, Vector2 from, Vector2 to, float duration, std::function<void(Vector2)> onUpdate,
                     std::function<void()> onComplete) {
  return StartTween(Between(owner, from, to, duration, std::move(onUpdate), std::move(onComplete)));
}

TweenId Tween::Place(Component* owner, Vector2 from, Vector2 to, float duration, std::function<void(Vector2)> place,
                     std::function<void()> onComplete) {
  auto spec = Between(owner, from, to, duration, std::move(place), std::move(onComplete));
  spec.poseOnly = true;
  return StartTween(std::move(spec));
}

void Device::runTweens() {
  auto& s = *scheduler_;
  if (s.tweens.empty()) return;
  size_t n = s.tweens.size();
  for (size_t i = 0; i < n; ++i) {
    if (s.tweens[i].dead || s.tweens[i].createdFrame >= frameCount_) continue;
    auto& t = s.tweens[i];
    t.elapsed += t.spec->unscaledTime ? unscaledDeltaTime_ : deltaTime_;
    float k = t.spec->duration <= 0 ? 1.f : std::min(1.f, t.elapsed / t.spec->duration);
    bool done = k >= 1.f;
    if (done) t.dead = true;
    // The entry may move while the callbacks start tweens; its spec does not (it goes away
    // only in the erase below).
    TweenSpec* spec = t.spec.get();
    if (spec->onUpdate) spec->onUpdate(k);
    if (done && spec->onComplete) spec->onComplete();
  }
  std::erase_if(s.tweens, [](auto& t) { return t.dead; });
}

// Frames over which the tweens only place things; 0 when a tween may do more. A tween that
// ends may end on the last of them (every tween then places once, in the pass's order, as on
// that frame), unless its end calls back.
int Device::Scheduler::idleTweenFrames(float gameDelta, float realDelta, int most) const {
  for (auto& t : tweens) {
    if (t.dead) continue;
    if (!t.spec->poseOnly || t.spec->duration <= 0) return 0;
    const float step = t.spec->unscaledTime ? realDelta : gameDelta;
    float elapsed = t.elapsed;
    for (int k = 0; k < most; ++k) {
      elapsed += step;
      if (elapsed / t.spec->duration >= 1.f) {
        most = t.spec->onComplete ? k : k + 1;
        break;
      }
    }
  }
  return most;
}

// Moves the tweens over idle frames as that many passes would, and places each once.
void Device::Scheduler::skipTweens(int frames, float gameDelta, float realDelta) {
  for (auto& t : tweens) {
    if (t.dead) continue;
    const float step = t.spec->unscaledTime ? realDelta : gameDelta;
    for (int k = 0; k < frames; ++k) t.elapsed += step;
    float progress = std::min(1.f, t.elapsed / t.spec->duration);
    if (progress >= 1.f) t.dead = true;
    if (t.spec->onUpdate) t.spec->onUpdate(progress);
  }
  std::erase_if(tweens, [](auto& t) { return t.dead; });
}

}  // namespace eng
