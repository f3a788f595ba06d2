// The frame loop: outside results, Start, Update, routines, scheduled calls, tweens,
// LateUpdate, destruction and a pending scene load, in that order.
#include <algorithm>
#include <cstdint>

#include "platform/engine/scheduler.h"
#include "platform/engine/tree_walk.h"

namespace eng {

void Device::Frame(float realDeltaSeconds) {
  DeviceScope scope(*this);
  inFrame_ = true;
  advanceClocks(realDeltaSeconds);
  runOutsideResults();
  runStarts();
  runUpdates();
  runRoutines();
  runScheduledCalls();
  runTweens();
  runLateUpdates();
  collectDestroyed();
  inFrame_ = false;
  runPendingSceneLoad();
}

void Device::advanceClocks(float realDeltaSeconds) {
  ++frameCount_;
  unscaledDeltaTime_ = realDeltaSeconds;
  deltaTime_ = realDeltaSeconds * timeScale;
  realTime_ += realDeltaSeconds;
  time_ += deltaTime_;
}

void Device::runOutsideResults() {
  if (!posted_.empty()) {
    auto posted = std::move(posted_);
    posted_.clear();
    for (auto& p : posted) p();
  }
  // A pump may add pumps (they run from this frame on) or remove any, itself included.
  for (size_t i = 0; i < pumps_.size(); ++i) {
    if (!pumps_[i].call) continue;
    runningPump_ = pumps_[i].id;
    auto* call = pumps_[i].call.get();  // stays put when the list grows
    (*call)();
    runningPump_ = 0;
    if (pumps_[i].removed) pumps_[i].call.reset();
  }
  std::erase_if(pumps_, [](auto& p) { return !p.call; });
}

// Start, in the order components woke up; those on inactive objects wait. Waiting components
// can only become startable when the tree changes.
void Device::runStarts() {
  if (startQueue_.empty() || (startPassVersion_ == startsVersion_ && startQueue_.size() == startPassSize_)) return;
  auto queue = std::move(startQueue_);
  startQueue_ = std::move(startScratch_);  // the storage of the last pass, reused
  startQueue_.clear();
  std::vector<Component*>& waiting = queue;  // filled in place: never ahead of the reading
  size_t kept = 0;
  for (size_t i = 0; i < queue.size(); ++i) {
    Component* c = queue[i];
    if (c->destroyed_ || c->started_) continue;
    if (!c->isActiveAndEnabled()) {
      waiting[kept++] = c;
      continue;
    }
    c->started_ = true;
    c->Start();
  }
  waiting.resize(kept);
  // Components that woke up during the Starts are behind the waiting ones.
  waiting.insert(waiting.end(), startQueue_.begin(), startQueue_.end());
  std::swap(startQueue_, waiting);
  startScratch_ = std::move(waiting);
  startPassVersion_ = startsVersion_;
  startPassSize_ = startQueue_.size();
}

void Device::rebuildFrameLists() {
  updateList_.clear();
  lateList_.clear();
  forEachComponent<true>([&](Component* c) {
    if (c->hasUpdate_) updateList_.push_back(c);
    if (c->hasLateUpdate_) lateList_.push_back(c);
  });
  listsVersion_ = structureVersion_;
}

// Calls one lifecycle method on a frame list. The list is only rebuilt between passes; while
// the tree has not changed since it was built, every entry is known to be active and enabled.
template <class Call>
void Device::runFrameList(std::vector<Component*>& list, Call call) {
  if (listsVersion_ != structureVersion_) rebuildFrameLists();
  for (size_t i = 0; i < list.size(); ++i) {
    Component* c = list[i];
    if (c->started_ && (listsVersion_ == structureVersion_ || c->isActiveAndEnabled())) call(c);
  }
}

void Device::runUpdates() {
  runFrameList(updateList_, [](Component* c) { c->Update(); });
}

void Device::runLateUpdates() {
  runFrameList(lateList_, [](Component* c) { c->LateUpdate(); });
}

}  // namespace eng

namespace eng {

int Device::IdleFrames(float realDeltaSeconds, int most) {
  auto& s = *scheduler_;
  if (most <= 0 || inFrame_ || !posted_.empty() || pendingScene_ || !pendingDestroy_.empty() ||
      !pendingDestroyComponents_.empty() || listsVersion_ != structureVersion_ || !s.settleRoutines() || !s.settleInvokes())
    return 0;
  if (!startQueue_.empty() && (startPassVersion_ != startsVersion_ || startQueue_.size() != startPassSize_)) {
    // A Start pass is due; when nothing waiting can start it would only keep the queue.
    for (auto* c : startQueue_)
      if (!c->destroyed_ && !c->started_ && c->isActiveAndEnabled()) return 0;
    startPassVersion_ = startsVersion_;
    startPassSize_ = startQueue_.size();
  }
  DeviceScope scope(*this);
  double realWake = s.routineRealWake;
  for (auto& p : pumps_) {
    if (!p.call) continue;
    if (!p.idleUntil) return 0;
    realWake = std::min(realWake, p.idleUntil());
  }
  const float gameDelta = realDeltaSeconds * timeScale;
  // The clocks move frame by frame exactly as advanceClocks moves them; the first frame on
  // which a routine, a scheduled call or a pump is due is not idle.
  auto clockFrames = [&](int cap) {
    double game = time_, real = realTime_;
    for (int k = 0; k < cap; ++k) {
      game += gameDelta;
      real += realDeltaSeconds;
      if (game >= s.routineGameWake || real >= realWake || game >= s.invokeWake) return k;
    }
    return cap;
  };
  // Every bound looks ahead frame by frame, so look a little way ahead first and twice as far
  // each time nothing bounds the idle run: the work stays in proportion to the frames passed.
  for (int cap = std::min(most, 32);; cap = int(std::min<int64_t>(most, int64_t(cap) * 2))) {
    int frames = clockFrames(cap);
    for (auto* list : {&updateList_, &lateList_})
      for (auto* c : *list)
        if (frames > 0 && c->started_) frames = std::min(frames, c->IdleFrames(gameDelta, frames));
    if (frames > 0 && !s.tweens.empty()) frames = s.idleTweenFrames(gameDelta, realDeltaSeconds, frames);
    if (frames < cap || cap == most) return frames;
  }
}

void Device::SkipIdleFrames(int frames, float realDeltaSeconds) {
  if (frames <= 0) return;
  DeviceScope scope(*this);
  const float gameDelta = realDeltaSeconds * timeScale;
  // As `frames` calls of advanceClocks, with the same additions.
  double game = time_, real = realTime_;
  for (int i = 0; i < frames; ++i) {
    real += realDeltaSeconds;
    game += gameDelta;
  }
  frameCount_ += frames;
  unscaledDeltaTime_ = realDeltaSeconds;
  deltaTime_ = gameDelta;
  realTime_ = real;
  time_ = game;
  // In the order of a frame: updates, tweens, late updates. A component in both lists catches
  // up once.
  for (auto* c : updateList_)
    if (c->started_) c->SkipFrames(frames, gameDelta);
  if (!scheduler_->tweens.empty()) scheduler_->skipTweens(frames, gameDelta, realDeltaSeconds);
  for (auto* c : lateList_)
    if (c->started_ && !c->hasUpdate_) c->SkipFrames(frames, gameDelta);
}

}  // namespace eng
