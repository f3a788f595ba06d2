// Calls due at a time of the device's real clock, run from a device pump. The simulated store
// and ad networks use it to answer "later", as the real services do.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "services/engine.h"

namespace plat {

class DueCalls {
 public:
  explicit DueCalls(eng::Device& device);
  ~DueCalls();
  DueCalls(const DueCalls&) = delete;
  DueCalls& operator=(const DueCalls&) = delete;

  // Runs `call` on the frame loop once `seconds` of real time have passed (0: the next frame).
  void After(double seconds, std::function<void()> call);
  eng::Device& device() const { return device_; }

 private:
  void run();

  eng::Device& device_;
  uint64_t pumpId_ = 0;
  struct Due {
    double at;
    uint64_t order;
    std::function<void()> call;
  };
  std::vector<Due> due_;
  uint64_t next_ = 0;
};

}  // namespace plat
