/*
 * Counts processors by the affinity mask, falling back on the hardware count when the mask cannot
 * be read.
 */
#include "server/common/processors.h"

#include <sched.h>

#include <algorithm>
#include <thread>

namespace srv {

size_t UsableProcessors() {
  // hardware_concurrency() may return 0 when the count is unknown.
  size_t cpus = std::max(1u, std::thread::hardware_concurrency());
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0) cpus = size_t(std::max(1, CPU_COUNT(&set)));
  return cpus;
}

}  // namespace srv
