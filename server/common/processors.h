// How many processors this process may run on, for sizing thread pools.
#pragma once

#include <cstddef>

namespace srv {

// The processors the process's affinity allows (what `taskset` gives it), at least 1.
size_t UsableProcessors();

}  // namespace srv
