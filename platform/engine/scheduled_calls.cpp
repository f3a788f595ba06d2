// Calls scheduled by name on a component (Invoke, CancelInvoke), run by the frame loop earliest
// first.
#include <algorithm>

#include "platform/engine/scheduler.h"

namespace eng {

void Component::Invoke(const std::string& name, float delaySeconds, std::function<void()> call, float repeat) {
  auto& d = device();
  auto& s = d.scheduler();
  s.invokes.push_back({++s.nextId, this, name, d.timeAsDouble() + std::max(0.f, delaySeconds), repeat,
                       d.frameCount(), std::move(call)});
  s.invokesDirty = true;
}

void Component::CancelInvoke(const std::string& name) {
  auto& s = device().scheduler();
  for (auto& i : s.invokes)
    if (i.owner == this && i.name == name && !i.dead) i.dead = s.invokesDirty = true;
}

void Component::CancelInvoke() {
  auto& s = device().scheduler();
  for (auto& i : s.invokes)
    if (i.owner == this && !i.dead) i.dead = s.invokesDirty = true;
}

bool Component::IsInvoking(const std::string& name) const {
  for (auto& i : device().scheduler().invokes)
    if (i.owner == this && i.name == name && !i.dead) return true;
  return false;
}

bool Device::Scheduler::settleInvokes() {
  if (!invokesDirty) return true;
  double wake = kNever;
  for (auto& e : invokes) {
    if (e.dead) return false;
    wake = std::min(wake, e.at - 1e-9);
  }
  invokesDirty = false;
  invokeWake = wake;
  return true;
}

void Device::runScheduledCalls() {
  auto& s = *scheduler_;
  if (!s.invokesDue(time_)) return;
  auto& due = s.dueScratch;
  due.clear();
  for (size_t i = 0; i < s.invokes.size(); ++i) {
    auto& e = s.invokes[i];
    if (!e.dead && e.createdFrame < frameCount_ && time_ >= e.at - 1e-9) due.push_back(i);
  }
  std::stable_sort(due.begin(), due.end(), [&](size_t a, size_t b) {
    return s.invokes[a].at != s.invokes[b].at ? s.invokes[a].at < s.invokes[b].at : s.invokes[a].id < s.invokes[b].id;
  });
  // By id: a call may schedule or cancel others, and the vector may move.
  auto& dueIds = s.dueIdScratch;
  dueIds.clear();
  for (auto i : due) dueIds.push_back(s.invokes[i].id);
  for (size_t k = 0; k < dueIds.size(); ++k) {
    uint64_t id = dueIds[k];
    auto it = std::find_if(s.invokes.begin(), s.invokes.end(), [id](auto& e) { return e.id == id; });
    if (it == s.invokes.end() || it->dead) continue;
    if (it->owner && it->owner->destroyed_) {
      it->dead = true;
      continue;
    }
    auto call = it->call;
    if (it->repeat > 0)
      it->at += it->repeat;
    else
      it->dead = true;
    if (call) call();
  }
  std::erase_if(s.invokes, [](auto& e) { return e.dead; });
  // Every call left waits for its time (one made in this frame is due from the next on).
  s.invokesDirty = false;
  s.invokeWake = Scheduler::kNever;
  for (auto& e : s.invokes) s.invokeWake = std::min(s.invokeWake, e.at - 1e-9);
}

}  // namespace eng
