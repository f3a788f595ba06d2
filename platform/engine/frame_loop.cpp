// The frame loop: outside results, Start, Update, routines, scheduled calls, tweens,
// LateUpdate, destruction and a pending scene load, in that order.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>

#include "platform/engine/scheduler.h"
#include "platform/engine/tree_walk.h"

namespace eng {

void Device::Frame(float realDeltaSeconds) {
  DeviceScope scope(*this);
  inFrame_ = true;
  advanceClocks(realDeltaSeconds);
  runOutsideResults();
  if (!startQueue_.empty() && startPassDue()) runStarts();
  runUpdates();
  runRoutines();
  runScheduledCalls();
  runTweens();
  runLateUpdates();
  if (!pendingDestroyComponents_.empty() || !pendingDestroy_.empty() || scheduler_->deadRoutines) collectDestroyed();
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
  if (pumpsRemoved_) {
    std::erase_if(pumps_, [](auto& p) { return !p.call; });
    pumpsRemoved_ = false;
  }
}

// Start, in the order components woke up; those on inactive objects wait. Waiting components
// can only become startable when the tree changes, and only by waking up again. Frame calls
// it when a pass is due.
void Device::runStarts() {
  if (startCandidates_ == 0) {
    settleStartPass();  // nothing in the queue can start
    return;
  }
  auto queue = std::move(startQueue_);
  startQueue_ = std::move(startScratch_);  // the storage of the last pass, reused
  startQueue_.clear();
  std::vector<Component*>& waiting = queue;  // filled in place: never ahead of the reading
  size_t kept = 0;
  for (size_t i = 0; i < queue.size(); ++i) {
    Component* c = queue[i];
    cannotStart(c);  // it starts now, or waits until it wakes up again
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
  settleStartPass();
}

void Device::rebuildFrameLists() {
  if (!allUpdatersStale_)
    for (auto* g : shownOrHidden_)
      if (!mendFrameLists(g)) {
        allUpdatersStale_ = true;
        break;
      }
  shownOrHidden_.clear();
  if (allUpdatersStale_) {
    allUpdaters_.clear();
    updateList_.clear();
    lateList_.clear();
    ++updatersWalk_;
    for (auto& r : roots_)
      if (r->updaters_ > 0 && !r->pendingDestroy_) walkUpdaters(r.get(), true);
    allUpdatersStale_ = false;
  }
  listsVersion_ = structureVersion_;
}

// Parents before children, siblings in order: the drawing order.
void Device::walkUpdaters(GameObject* g, bool shown) {
  shown = shown && g->active_;
  g->updatersWalk_ = updatersWalk_;
  g->updatersFirst_ = uint32_t(allUpdaters_.size());
  for (auto& c : g->components_) {
    if (!c->hasUpdate_ && !c->hasLateUpdate_) continue;
    c->updaterIndex_ = uint32_t(allUpdaters_.size());
    allUpdaters_.push_back(c.get());
    if (!shown || !c->enabled_ || c->destroyed_) continue;
    if (c->hasUpdate_) updateList_.push_back(c.get());
    if (c->hasLateUpdate_) lateList_.push_back(c.get());
  }
  for (auto& ch : g->children_)
    if (ch->updaters_ > 0 && !ch->pendingDestroy_) walkUpdaters(ch.get(), shown);
  g->updatersEnd_ = uint32_t(allUpdaters_.size());
}

// Takes the subtree's stretch out of both frame lists and puts back what of it is now shown
// and enabled. False when the subtree is not where the last walk saw it.
bool Device::mendFrameLists(GameObject* g) {
  if (g->updatersWalk_ != updatersWalk_) return false;
  const uint32_t first = g->updatersFirst_, end = g->updatersEnd_;
  const bool above = !g->parent_ || g->parent_->activeInHierarchy();
  auto shown = [g](const GameObject* o) {
    for (; o != g; o = o->parent_)
      if (!o->active_ || o->pendingDestroy_) return false;
    return g->active_ && !g->pendingDestroy_;
  };
  auto& keep = mendScratch_;
  keep.clear();
  if (above)
    for (uint32_t i = first; i < end; ++i) {
      Component* c = allUpdaters_[i];
      if (c->enabled_ && !c->destroyed_ && shown(c->gameObject_)) keep.push_back(c);
    }
  auto before = [](const Component* c, uint32_t i) { return c->updaterIndex_ < i; };
  for (auto* list : {&updateList_, &lateList_}) {
    auto from = std::lower_bound(list->begin(), list->end(), first, before);
    from = list->erase(from, std::lower_bound(from, list->end(), end, before));
    for (auto* c : keep)
      if (list == &updateList_ ? c->hasUpdate_ : c->hasLateUpdate_) from = list->insert(from, c) + 1;
  }
  return true;
}

// Calls one lifecycle method on a frame list. The list is only rebuilt between passes; while
// the tree has not changed since it was built, every entry is known to be active and enabled.
template <class Call>
void Device::runFrameList(std::vector<Component*>& list, Call call) {
  if (listsVersion_ != structureVersion_) rebuildFrameLists();
  for (size_t i = 0; i < list.size(); ++i) {
    Component* c = list[i];
    if (c->started_ && !c->passive_ && (listsVersion_ == structureVersion_ || c->isActiveAndEnabled())) call(c);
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

namespace {

// Whether adding `step` to `from` up to `n` times, as a clock does frame by frame, is exact at
// every sum: `from` a whole multiple of the step's last bit and the sums below 2^53 of them.
// Then the clock after k frames is from + k * step, worked out at once.
bool StepsExact(double from, float step, int64_t n) {
  if (!(step > 0) || !(from >= 0)) return false;
  // The step's last bit is 2^(E - 150) for a normal float of biased exponent E; its inverse
  // is made the same way, so that dividing by the bit is exact.
  const int biased = int((std::bit_cast<uint32_t>(step) >> 23) & 0xff);
  if (biased == 0 || biased == 0xff) return false;
  const double perUnit = std::bit_cast<double>(uint64_t(150 - biased + 1023) << 52);
  const double units = from * perUnit, last = (from + double(n) * double(step)) * perUnit;
  return last < 0x1p53 && double(int64_t(units)) == units;
}

// With exact steps: how many of the next `most` frames end short of `wake`.
int FramesShortOf(double from, float step, double wake, int most) {
  if (!(wake > from + step)) return 0;
  double estimate = std::floor((wake - from) / double(step));
  int k = estimate >= double(most) ? most : int(estimate);
  while (k > 0 && from + double(k) * step >= wake) --k;
  while (k < most && from + double(k + 1) * step < wake) ++k;
  return k;
}

}  // namespace

int Device::IdleFrames(float realDeltaSeconds, int most) {
  auto& s = *scheduler_;
  if (most <= 0 || inFrame_ || !posted_.empty() || pendingScene_ || !pendingDestroy_.empty() ||
      !pendingDestroyComponents_.empty() || listsVersion_ != structureVersion_ || !s.settleRoutines() || !s.settleInvokes())
    return 0;
  const float gameDelta = realDeltaSeconds * timeScale;
  // The next frame's clocks, as advanceClocks makes them: most calls end here, right after a
  // skip that stopped short of something due.
  const double nextGame = time_ + gameDelta, nextReal = realTime_ + realDeltaSeconds;
  if (nextGame >= s.routineGameWake || nextGame >= s.invokeWake || nextReal >= s.routineRealWake) return 0;
  if (!startQueue_.empty() && startPassDue()) {
    // A Start pass is due; when nothing waiting can start it would only keep the queue.
    if (startCandidates_ > 0)
      for (auto* c : startQueue_) {
        if (!c->mayStart_) continue;
        if (!c->destroyed_ && !c->started_ && c->isActiveAndEnabled()) return 0;
        cannotStart(c);
      }
    settleStartPass();
  }
  DeviceScope scope(*this);
  double realWake = s.routineRealWake;
  for (auto& p : pumps_) {
    if (!p.call) continue;
    if (!p.idleUntil) return 0;
    realWake = std::min(realWake, p.idleUntil());
  }
  if (nextReal >= realWake) return 0;
  // The clocks move frame by frame exactly as advanceClocks moves them; the first frame on
  // which a routine, a scheduled call or a pump is due is not idle. `checked` frames are known
  // to be free of those, the clocks standing at `game` and `real` after them.
  auto& ahead = idleClock_;
  ahead = {frameCount_, 0, realDeltaSeconds, gameDelta, time_, realTime_, time_, realTime_};
  bool due = false;
  const bool exact = StepsExact(time_, gameDelta, most) && StepsExact(realTime_, realDeltaSeconds, most);
  // With exact steps the clocks' bound is worked out once, for all `most` frames.
  const int clockBound = !exact ? 0
                                : std::min({FramesShortOf(time_, gameDelta, s.routineGameWake, most),
                                            FramesShortOf(time_, gameDelta, s.invokeWake, most),
                                            FramesShortOf(realTime_, realDeltaSeconds, realWake, most)});
  auto clockFrames = [&](int cap) {
    if (exact) {
      ahead.frames = std::min(clockBound, cap);
      ahead.game = time_ + double(ahead.frames) * gameDelta;
      ahead.real = realTime_ + double(ahead.frames) * realDeltaSeconds;
      return ahead.frames;
    }
    while (!due && ahead.frames < cap) {
      double game = ahead.game + gameDelta, real = ahead.real + realDeltaSeconds;
      if (game >= s.routineGameWake || real >= realWake || game >= s.invokeWake) {
        due = true;
        break;
      }
      ahead.game = game;
      ahead.real = real;
      ++ahead.frames;
    }
    return std::min(ahead.frames, cap);
  };
  // Every bound looks ahead frame by frame, so look a little way ahead first and twice as far
  // each time nothing bounds the idle run: the work stays in proportion to the frames passed.
  // The clocks, the cheapest, bound the others' look-ahead.
  for (int cap = std::min(most, 32);; cap = int(std::min<int64_t>(most, int64_t(cap) * 2))) {
    int frames = clockFrames(cap);
    for (auto* list : {&updateList_, &lateList_})
      for (auto* c : *list)
        if (frames > 0 && c->started_ && !c->passive_) frames = std::min(frames, c->IdleFrames(gameDelta, frames));
    if (frames > 0 && !s.tweens.empty()) frames = s.idleTweenFrames(gameDelta, realDeltaSeconds, frames);
    if (frames < cap || cap == most) {
      if (ahead.frames != frames) ahead.frame = -1;  // the clocks after `frames` are not known
      return frames;
    }
  }
}

void Device::SkipIdleFrames(int frames, float realDeltaSeconds) {
  if (frames <= 0) return;
  DeviceScope scope(*this);
  const float gameDelta = realDeltaSeconds * timeScale;
  // As `frames` calls of advanceClocks, with the same additions (done by IdleFrames when it
  // was asked about these very frames).
  double game = time_, real = realTime_;
  const auto& ahead = idleClock_;
  if (ahead.frame == frameCount_ && ahead.frames == frames && ahead.realDelta == realDeltaSeconds &&
      ahead.gameDelta == gameDelta && ahead.fromGame == time_ && ahead.fromReal == realTime_) {
    game = ahead.game;
    real = ahead.real;
  } else if (StepsExact(time_, gameDelta, frames) && StepsExact(realTime_, realDeltaSeconds, frames)) {
    game = time_ + double(frames) * gameDelta;
    real = realTime_ + double(frames) * realDeltaSeconds;
  } else {
    for (int i = 0; i < frames; ++i) {
      real += realDeltaSeconds;
      game += gameDelta;
    }
  }
  frameCount_ += frames;
  unscaledDeltaTime_ = realDeltaSeconds;
  deltaTime_ = gameDelta;
  realTime_ = real;
  time_ = game;
  // In the order of a frame: updates, tweens, late updates. A component in both lists catches
  // up once.
  for (auto* c : updateList_)
    if (c->started_ && !c->passive_) c->SkipFrames(frames, gameDelta);
  if (!scheduler_->tweens.empty()) scheduler_->skipTweens(frames, gameDelta, realDeltaSeconds);
  for (auto* c : lateList_)
    if (c->started_ && !c->passive_ && !c->hasUpdate_) c->SkipFrames(frames, gameDelta);
}

}  // namespace eng
