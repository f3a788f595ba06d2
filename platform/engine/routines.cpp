// Routines: coroutines resumed by the frame loop after a frame, game or real seconds, or a
// condition.
#include <exception>

#include "platform/engine/scheduler.h"

namespace eng {

void Routine::promise_type::unhandled_exception() {
  try {
    throw;
  } catch (const std::exception& e) {
    Log(std::string("Routine failed: ") + e.what());
  } catch (...) {
    Log("Routine failed");
  }
}

Routine& Routine::operator=(Routine&& o) noexcept {
  if (this != &o) {
    if (handle_) handle_.destroy();
    handle_ = std::exchange(o.handle_, {});
  }
  return *this;
}

Routine::~Routine() {
  if (handle_) handle_.destroy();
}

void WaitForSeconds::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.waitKind = WaitKind::GameSeconds;
  p.wakeAt = Device::current().timeAsDouble() + seconds;
}
void WaitForSecondsRealtime::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.waitKind = WaitKind::RealSeconds;
  p.wakeAt = Device::current().realTimeAsDouble() + seconds;
}
void NextFrame::await_suspend(Routine::Handle h) const { h.promise().waitKind = WaitKind::Frame; }
void WaitUntil::await_suspend(Routine::Handle h) const {
  auto& p = h.promise();
  p.waitKind = WaitKind::Until;
  p.until = predicate;
}

RoutineId Component::StartCoroutine(Routine routine) {
  auto handle = routine.release();
  if (!handle) return 0;
  auto& d = device();
  auto& s = d.scheduler();
  if (destroyed_ || !gameObject_->activeInHierarchy()) {
    // As in most engines, an inactive object cannot start routines.
    handle.destroy();
    return 0;
  }
  RoutineId id = ++s.nextId;
  s.routines.push_back({id, this, handle, d.frameCount(), false, false});
  s.routinesDirty = true;
  // Run to the first wait at once. The vector may grow while it runs, so look the entry up
  // again by id afterwards.
  DeviceScope scope(d);
  size_t idx = s.routines.size() - 1;
  s.routines[idx].running = true;
  handle.resume();
  for (auto& r : s.routines)
    if (r.id == id) {
      r.running = false;
      r.suspendedFrame = d.frameCount();
      if (handle.done()) r.dead = s.deadRoutines = true;
      break;
    }
  return id;
}

void Component::StopCoroutine(RoutineId id) {
  auto& s = device().scheduler();
  for (auto& r : s.routines)
    if (r.id == id && !r.dead) r.dead = s.routinesDirty = s.deadRoutines = true;
}

void Component::StopAllCoroutines() { device().scheduler().killOwner(this, true, false); }

namespace {
// Whether a waiting routine may go on now, and otherwise from when on it may.
bool RoutineReady(const Routine::promise_type& p, double gameTime, double realTime) {
  switch (p.waitKind) {
    case WaitKind::Frame: return true;
    case WaitKind::GameSeconds: return gameTime >= p.wakeAt - 1e-9;
    case WaitKind::RealSeconds: return realTime >= p.wakeAt - 1e-9;
    case WaitKind::Until: return !p.until || p.until();
  }
  return true;
}
}  // namespace

bool Device::Scheduler::settleRoutines() {
  if (!routinesDirty) return true;
  if (deadRoutines) return false;
  double gameWake = kNever, realWake = kNever;
  for (auto& r : routines) {
    if (r.dead || !r.handle) continue;
    auto& p = r.handle.promise();
    if (r.running || p.waitKind == WaitKind::Frame || p.waitKind == WaitKind::Until) return false;
    if (p.waitKind == WaitKind::GameSeconds)
      gameWake = std::min(gameWake, p.wakeAt - 1e-9);
    else
      realWake = std::min(realWake, p.wakeAt - 1e-9);
  }
  routinesDirty = false;
  routineGameWake = gameWake;
  routineRealWake = realWake;
  return true;
}

void Device::runRoutines() {
  auto& s = *scheduler_;
  if (!s.routinesDue(time_, realTime_)) return;
  s.routinesDirty = false;
  double gameWake = Scheduler::kNever, realWake = Scheduler::kNever;
  // Notes when a routine that has not gone on in this pass may be due.
  auto expect = [&](const Scheduler::RoutineEntry& r) {
    if (r.dead || !r.handle) return;
    auto& p = r.handle.promise();
    if (r.running || p.waitKind == WaitKind::Frame || p.waitKind == WaitKind::Until)
      s.routinesDirty = true;
    else if (p.waitKind == WaitKind::GameSeconds)
      gameWake = std::min(gameWake, p.wakeAt - 1e-9);
    else
      realWake = std::min(realWake, p.wakeAt - 1e-9);
  };
  size_t n = s.routines.size();
  for (size_t i = 0; i < n; ++i) {
    auto& r = s.routines[i];
    if (r.dead || r.running || !r.handle || r.suspendedFrame >= frameCount_ ||
        !RoutineReady(r.handle.promise(), time_, realTime_)) {
      expect(r);
      continue;
    }
    auto handle = r.handle;
    RoutineId id = r.id;
    s.routines[i].running = true;
    handle.resume();
    // The vector may have grown: find the entry again (it keeps its index).
    auto& again = s.routines[i];
    if (again.id == id) {
      again.running = false;
      again.suspendedFrame = frameCount_;
      if (handle.done()) again.dead = s.deadRoutines = true;
      expect(again);
    }
  }
  // Routines started during the pass marked the scheduler dirty themselves.
  s.routineGameWake = gameWake;
  s.routineRealWake = realWake;
  s.compactRoutines();
}

}  // namespace eng
