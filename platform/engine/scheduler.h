// The device's scheduler: routines, scheduled calls and tweens. Internal to the runtime.
//
// Cancelling only marks an entry; the next pass removes it. Entries created during a pass first
// run on the next frame. Each kind keeps the earliest moment one of its entries can be due, so
// that a frame in which nothing is due passes over it without looking at every entry; any
// change (a new entry, a cancel, a death) marks the kind dirty and the next pass looks again.
#pragma once

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "services/engine.h"
#include "services/tween.h"

namespace eng {

struct Device::Scheduler {
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  struct RoutineEntry {
    RoutineId id;
    Component* owner;
    Routine::Handle handle;
    int suspendedFrame;
    bool dead = false;
    bool running = false;
  };
  struct InvokeEntry {
    uint64_t id;
    Component* owner;
    std::string name;
    double at;
    float repeat;
    int createdFrame;
    std::function<void()> call;
    bool dead = false;
  };
  struct TweenEntry {
    TweenId id;
    std::unique_ptr<TweenSpec> spec;  // stays put while the list grows during an update
    float elapsed = 0;
    int createdFrame;
    bool dead = false;
  };

  std::vector<RoutineEntry> routines;
  std::vector<InvokeEntry> invokes;
  std::vector<TweenEntry> tweens;
  uint64_t nextId = 0;
  bool deadRoutines = false;  // some routine waits to be removed

  // When the routine pass may have work: a routine changed, or a clock reached a wake time.
  bool routinesDirty = false;
  double routineGameWake = kNever, routineRealWake = kNever;
  // When the scheduled-call pass may have work.
  bool invokesDirty = false;
  double invokeWake = kNever;

  std::vector<size_t> dueScratch;      // reused by the scheduled-call pass
  std::vector<uint64_t> dueIdScratch;

  ~Scheduler() {
    for (auto& r : routines)
      if (r.handle) r.handle.destroy();
  }

  // For headless runs passing over idle frames (tweens.cpp).
  int idleTweenFrames(float gameDelta, float realDelta, int most) const;
  void skipTweens(int frames, float gameDelta, float realDelta);
  // When the next pass would run nothing, only work out when its entries are due: works that
  // out now and clears the dirty mark (false: the pass has work, or dead entries to let go of).
  bool settleRoutines();  // routines.cpp
  bool settleInvokes();   // scheduled_calls.cpp

  bool routinesDue(double gameTime, double realTime) const {
    return routinesDirty || gameTime >= routineGameWake || realTime >= routineRealWake;
  }
  bool invokesDue(double gameTime) const { return invokesDirty || gameTime >= invokeWake; }

  void killOwner(Component* c, bool routinesToo, bool invokesToo) {
    if (routinesToo)
      for (auto& r : routines)
        if (r.owner == c && !r.dead) r.dead = routinesDirty = deadRoutines = true;
    if (invokesToo) {
      for (auto& i : invokes)
        if (i.owner == c && !i.dead) i.dead = invokesDirty = true;
      for (auto& t : tweens)
        if (t.spec->owner == c) t.dead = true;
    }
  }

  void compactRoutines() {
    if (!deadRoutines) return;
    deadRoutines = false;
    std::erase_if(routines, [this](RoutineEntry& r) {
      if (!r.dead) return false;
      if (r.running) {
        deadRoutines = true;  // removed once it has suspended
        return false;
      }
      if (r.handle) r.handle.destroy();
      return true;
    });
  }
};

}  // namespace eng
