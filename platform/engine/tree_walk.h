// The walk over every enabled component of the active tree, in drawing order (parents before
// children, siblings in order). Internal to the runtime.
#pragma once

#include "services/engine.h"

namespace eng {

// `f` must not change the tree nor start another walk: the walk's stack is the device's own.
template <class F>
void Device::forEachComponent(F&& f) {
  auto& stack = walkStack_;
  stack.clear();
  for (auto it = roots_.rbegin(); it != roots_.rend(); ++it) stack.push_back(it->get());
  while (!stack.empty()) {
    GameObject* g = stack.back();
    stack.pop_back();
    if (!g->active_ || g->pendingDestroy_) continue;
    for (auto& c : g->components_)
      if (c->enabled_ && !c->destroyed_) f(c.get());
    for (auto it = g->children_.rbegin(); it != g->children_.rend(); ++it)
      stack.push_back(it->get());
  }
}

}  // namespace eng
