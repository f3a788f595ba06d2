// The backend's clock as this device knows it: asked once in a while and carried forward by the
// device's own steady frame clock, so that neither the device's date nor its time zone can move
// it. Times are UTC tick counts (100-nanosecond units since 1 January of year 1), the form the
// player's record keeps.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "services/engine.h"

namespace economy {

inline constexpr int64_t kTicksPerSecond = 10'000'000;
inline constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;  // 1 January 1970

class ServerClock {
 public:
  static ServerClock& Of(eng::Device& device) { return device.Singleton<ServerClock>(); }

  // Asks the backend for its time; `done(ok)` on the frame loop. Asks at most once at a time.
  void Sync(eng::Device& device, std::function<void(bool)> done = {});
  // The backend's present time, once a sync succeeded.
  std::optional<int64_t> NowTicks(const eng::Device& device) const;
  bool known() const { return syncedTicks_.has_value(); }

 private:
  std::optional<int64_t> syncedTicks_;
  double syncedAt_ = 0;  // the device's real time at the sync
  bool asking_ = false;
  std::vector<std::function<void(bool)>> waiting_;
};

}  // namespace economy
