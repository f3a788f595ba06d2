// The frame loop: outside results, Start, Update, routines, scheduled calls, tweens,
// LateUpdate, destruction and a pending scene load, in that order.
#include <algorithm>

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
  if (startQueue_.empty() || (startPassVersion_ == structureVersion_ && startQueue_.size() == startPassSize_)) return;
  auto queue = std::move(startQueue_);
  startQueue_.clear();
  std::vector<Component*> waiting;
  for (auto* c : queue) {
    if (c->destroyed_ || c->started_) continue;
    if (!c->isActiveAndEnabled()) {
      waiting.push_back(c);
      continue;
    }
    c->started_ = true;
    c->Start();
  }
  // Components that woke up during the Starts are behind the waiting ones.
  waiting.insert(waiting.end(), startQueue_.begin(), startQueue_.end());
  startQueue_ = std::move(waiting);
  startPassVersion_ = structureVersion_;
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
  if (most <= 0 || inFrame_ || !posted_.empty() || !pumps_.empty() || pendingScene_ || !pendingDestroy_.empty() ||
      !pendingDestroyComponents_.empty() || !s.tweens.empty() || s.routinesDirty || s.invokesDirty ||
      listsVersion_ != structureVersion_)
    return 0;
  if (!startQueue_.empty() && (startPassVersion_ != structureVersion_ || startQueue_.size() != startPassSize_)) return 0;
  const float gameDelta = realDeltaSeconds * timeScale;
  int frames = most;
  DeviceScope scope(*this);
  for (auto* list : {&updateList_, &lateList_})
    for (auto* c : *list)
      if (frames > 0 && c->started_) frames = std::min(frames, c->IdleFrames(gameDelta, frames));
  // The clocks move frame by frame exactly as advanceClocks moves them.
  double game = time_, real = realTime_;
  for (int k = 0; k < frames; ++k) {
    game += gameDelta;
    real += realDeltaSeconds;
    if (game >= s.routineGameWake || real >= s.routineRealWake || game >= s.invokeWake) return k;
  }
  return frames;
}

void Device::SkipIdleFrames(int frames, float realDeltaSeconds) {
  DeviceScope scope(*this);
  for (int i = 0; i < frames; ++i) advanceClocks(realDeltaSeconds);
  const float gameDelta = realDeltaSeconds * timeScale;
  // A component in both lists catches up once.
  for (auto* c : updateList_)
    if (c->started_) c->SkipFrames(frames, gameDelta);
  for (auto* c : lateList_)
    if (c->started_ && !c->hasUpdate_) c->SkipFrames(frames, gameDelta);
}

}  // namespace eng
