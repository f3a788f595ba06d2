// Value tweens run by the device's frame loop: from, to, duration, linear easing, an update
// with every intermediate value and a completion after the last one.
#pragma once

#include <functional>

#include "services/engine.h"

namespace eng {

using TweenId = uint64_t;

struct TweenSpec {
  float duration = 1.f;
  bool unscaledTime = false;
  std::function<void(float t)> onUpdate;  // linear progress 0..1 (last call is exactly 1)
  std::function<void()> onComplete;
  Component* owner = nullptr;  // the tween dies with its owner (optional)
  // onUpdate only places something from the progress (no other effect): a headless run that
  // passes over idle frames may call it once, at the last of them, instead of every frame.
  bool poseOnly = false;
};

// Starts a tween; its first update runs on the next frame of the current device.
TweenId StartTween(TweenSpec spec);
void KillTween(TweenId id);
bool TweenRunning(TweenId id);

class Tween {
 public:
  static TweenId Value(Component* owner, float from, float to, float duration,
                       std::function<void(float)> onUpdate, std::function<void()> onComplete = {});
  static TweenId Value(Component* owner, Vector2 from, Vector2 to, float duration,
                       std::function<void(Vector2)> onUpdate, std::function<void()> onComplete = {});
  // As Value, for an update that only places something (see TweenSpec::poseOnly).
  static TweenId Place(Component* owner, Vector2 from, Vector2 to, float duration,
                       std::function<void(Vector2)> place, std::function<void()> onComplete = {});
};

}  // namespace eng
