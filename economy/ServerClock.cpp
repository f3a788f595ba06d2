/*
 * Sync sends one request and parks further callers in waiting_ until its answer serves them all.
 * Success stores a pair, the server's ticks and the device time they belong to, from which
 * NowTicks counts on; a failure leaves an earlier pair in use.
 */
#include "economy/ServerClock.h"

#include <cmath>

#include "services/backend.h"
#include "services/services.h"

namespace economy {

void ServerClock::Sync(eng::Device& device, std::function<void(bool)> done) {
  if (done) waiting_.push_back(std::move(done));
  if (asking_) return;
  auto backend = svc::DeviceServices(device).backend;
  auto finish = [this](bool ok) {
    asking_ = false;
    // Moved out first, since a callback may call Sync again and add to waiting_ during the loop.
    auto calls = std::move(waiting_);
    waiting_.clear();
    for (auto& c : calls) c(ok);
  };
  if (!backend) {
    device.Post([finish] { finish(false); });
    asking_ = true;
    return;
  }
  asking_ = true;
  eng::Device* d = &device;
  const double askedAt = device.realTimeAsDouble();
  backend->GetServerTime(
      {},
      [this, d, askedAt, finish](const svc::ServerTimeResult& r) {
        // The answer is at most one round trip old; its middle is the best guess.
        const double now = d->realTimeAsDouble();
        // Asked at 10.0 and answered at 10.4 gives 10.2, so NowTicks at 11.2 adds 10,000,000
        // ticks.
        syncedAt_ = (askedAt + now) / 2;
        syncedTicks_ = kUnixEpochTicks + r.UnixSeconds * kTicksPerSecond;
        finish(true);
      },
      [finish](const svc::BackendError& e) {
        eng::Log("Server time error " + e.GenerateErrorReport());
        finish(false);
      });
}

std::optional<int64_t> ServerClock::NowTicks(const eng::Device& device) const {
  if (!syncedTicks_) return std::nullopt;
  double elapsed = std::max(0.0, device.realTimeAsDouble() - syncedAt_);
  return *syncedTicks_ + int64_t(std::llround(elapsed * double(kTicksPerSecond)));
}

}  // namespace economy
