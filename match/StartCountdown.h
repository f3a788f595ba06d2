// The count before the first turn of a match: 3, 2, 1 over the middle of the board, a second
// each, then "Go!" while the first turn begins. Every device waits the same `kSeconds` once
// everybody is ready, whether its scene shows the count or not, so the match itself is only
// later by that fixed time and the same everywhere; the count shows the wait, it decides nothing.
#pragma once

#include <string>

#include "services/engine.h"

namespace match {

class StartCountdown : public eng::Component {
 public:
  static constexpr int kFrom = 3;
  static constexpr float kStepSeconds = 1.f;
  static constexpr float kSeconds = float(kFrom) * kStepSeconds;
  static constexpr float kGoSeconds = 0.6f;  // "Go!" stays over the first turn's start

  eng::GameObject* panel = nullptr;  // the disc with the number; shown only while counting
  eng::Text* number = nullptr;
  eng::AudioSource* tick = nullptr;  // one tick a number

  void Awake() override;
  void OnDestroy() override;

  // Starts the count on the device's match scene (if it has one) and returns how long the
  // match waits for it: kSeconds, on every device.
  static float Begin(eng::Device& device);
  // What the count shows now: "3", "2", "1", "Go!", or "" (for tests and scripts).
  static std::string Showing(eng::Device& device);

 private:
  eng::Routine count();
  void pop();
};

}  // namespace match
