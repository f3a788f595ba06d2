// A seat's turn clock: a radial image that empties over one turn. The local player's clock tells
// the match screen when it runs out (which ends the turn); another seat's clock only shows it
// (that seat's device decides).
#pragma once

#include <vector>

#include "services/engine.h"

class SeatClock : public eng::Component {
 public:
  float playerTime = 20.0f;
  eng::Image* timer = nullptr;
  bool timeSoundsStarted = false;
  std::vector<eng::AudioSource*> audioSources;  // entry 0: the low-time warning
  eng::GameObject* GUIController = nullptr;
  bool myTimer = false;
  bool paused = false;

  void Pause();
  void restartTimer();

  void OnEnable() override;
  void OnDisable() override;
  void Update() override;
  int IdleFrames(float gameDelta, int most) const override;
  void SkipFrames(int frames, float gameDelta) override;

 private:
  void stopWarning();
  bool ranOut_ = false;  // the run-out of this running period has been handled
  // How far the last look-ahead of IdleFrames got from a fill, so that a longer one goes on
  // from there and SkipFrames over those frames takes the fill it found (the same steps).
  struct LookAhead {
    float from = -1, gameDelta = 0, time = 0;
    bool sounds = false, ranOut = false;
    int frames = 0;
    float fill = 0;
    std::vector<float> fills;  // after each of those frames
    bool stopped = false;      // the next frame acts
    bool same(float f, float gd, float t, bool s, bool r) const {
      return from == f && gameDelta == gd && time == t && sounds == s && ranOut == r;
    }
  };
  mutable LookAhead ahead_;
};
