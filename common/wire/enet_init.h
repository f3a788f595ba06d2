// ENet's global set-up, done once per process by whichever host or link comes first.
#pragma once

#include <enet/enet.h>

#include <cstdlib>
#include <mutex>

namespace srv::wire {

inline bool EnsureEnet() {
  static std::once_flag once;
  static bool ok = false;
  std::call_once(once, [] {
    ok = enet_initialize() == 0;
    if (ok) std::atexit(enet_deinitialize);
  });
  return ok;
}

}  // namespace srv::wire
