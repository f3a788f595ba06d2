#include "match/SeatClock.h"

#include <algorithm>

#include "match/GameManager.h"
#include "match/IMatchScreen.h"

void SeatClock::stopWarning() {
  if (!audioSources.empty() && audioSources[0]) audioSources[0]->Stop();
}

void SeatClock::Pause() {
  paused = true;
  stopWarning();
}

void SeatClock::restartTimer() {
  paused = false;
  ranOut_ = false;
  if (timer) timer->fillAmount = 1.0f;
}

void SeatClock::OnEnable() {
  if (!timer) timer = GetComponent<eng::Image>();
}

void SeatClock::OnDisable() {
  if (timer) timer->fillAmount = 1.0f;
  paused = false;
  ranOut_ = false;
  stopWarning();
}

// While the clock runs and neither the warning nor the run-out is near, a frame only lowers
// the clock's fill, by the same step Update takes.
int SeatClock::IdleFrames(float gameDelta, int most) const {
  if (paused || !timer) return most;
  float time = GameManager::Instance().match.playerTime;
  if (time <= 0) return most;
  // An empty clock whose run-out was handled stays as it is.
  if (timer->fillAmount <= 0.0f && ranOut_ && timeSoundsStarted) return most;
  auto& a = ahead_;
  if (!a.same(timer->fillAmount, gameDelta, time, timeSoundsStarted, ranOut_)) {
    a.fills.clear();  // keeps its storage
    a = {timer->fillAmount, gameDelta, time, timeSoundsStarted, ranOut_, 0, timer->fillAmount, std::move(a.fills), false};
  }
  while (!a.stopped && a.frames < most) {
    float fill = std::clamp(a.fill - gameDelta / time, 0.0f, 1.0f);
    if ((fill < 0.25f && !timeSoundsStarted) || (fill <= 0.0f && !ranOut_)) {
      a.stopped = true;
      break;
    }
    if (fill <= 0.0f) return most;  // empty, its run-out handled: it stays so
    a.fill = fill;
    a.fills.push_back(fill);
    ++a.frames;
  }
  return std::min(a.frames, most);
}

void SeatClock::SkipFrames(int frames, float gameDelta) {
  if (paused || !timer) return;
  playerTime = GameManager::Instance().match.playerTime;
  if (playerTime <= 0) return;
  if (ahead_.same(timer->fillAmount, gameDelta, playerTime, timeSoundsStarted, ranOut_) && frames > 0 && frames <= ahead_.frames) {
    timer->fillAmount = ahead_.fills[size_t(frames - 1)];
    return;
  }
  for (int k = 0; k < frames && timer->fillAmount > 0.0f; ++k)
    timer->fillAmount = std::clamp(timer->fillAmount - gameDelta / playerTime, 0.0f, 1.0f);
}

void SeatClock::Update() {
  if (paused || !timer) return;
  auto& gm = GameManager::Instance();
  playerTime = gm.match.playerTime;
  if (playerTime <= 0) return;
  timer->fillAmount = std::clamp(timer->fillAmount - device().deltaTime() / playerTime, 0.0f, 1.0f);
  if (timer->fillAmount < 0.25f && !timeSoundsStarted) {
    if (!audioSources.empty() && audioSources[0]) audioSources[0]->Play();
    timeSoundsStarted = true;
  }
  // An empty clock stays empty until it is restarted or hidden; act on it once.
  if (timer->fillAmount <= 0.0f && !ranOut_) {
    ranOut_ = true;
    eng::Log("TIME 0");
    stopWarning();
    if (myTimer) {
      eng::Log("Timer call finish turn");
      if (GUIController)
        if (auto* screen = GUIController->GetComponent<IMatchScreen>()) screen->ClockRanOut();
    }
  }
}
