/*
 * Keeps a list of timed calls and runs the due ones from a device pump, which also tells the
 * device the earliest due time. The pump's lambdas use this object, so the destructor removes the
 * pump.
 */
#include "platform/monetization/due_calls.h"

#include <algorithm>

namespace plat {

DueCalls::DueCalls(eng::Device& device) : device_(device) {
  pumpId_ = device_.AddPump([this] { run(); }, [this] {
    double first = eng::Device::kNothingDue;
    for (auto& d : due_) first = std::min(first, d.at);
    return first;
  });
}

DueCalls::~DueCalls() { device_.RemovePump(pumpId_); }

void DueCalls::After(double seconds, std::function<void()> call) {
  due_.push_back({device_.realTimeAsDouble() + std::max(0.0, seconds), next_++, std::move(call)});
}

void DueCalls::run() {
  const double now = device_.realTimeAsDouble();
  // Calls added while running wait for the next frame; those due now run in the order given.
  std::vector<Due> ready;
  // Due calls move to a list of their own first, because a call may use After and change due_
  // during the loop.
  auto split = std::stable_partition(due_.begin(), due_.end(), [now](const Due& d) { return d.at > now; });
  std::move(split, due_.end(), std::back_inserter(ready));
  due_.erase(split, due_.end());
  std::sort(ready.begin(), ready.end(), [](const Due& a, const Due& b) { return a.at != b.at ? a.at < b.at : a.order < b.order; });
  for (auto& d : ready) d.call();
}

}  // namespace plat
