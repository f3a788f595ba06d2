// The menu's free-coins video: a rewarded video through the ad layer; the ad network's server
// tells the backend of a video watched to its end, and the backend pays it (once per video,
// within a daily cap). The device then reads its purse again.
#pragma once

#include <functional>

#include "services/engine.h"

namespace economy {

// `done(watched)` runs once the video has reported and, when watched, the purse was read again.
void ShowFreeCoinsVideo(eng::Device& device, std::function<void(bool credited)> done = {});

}  // namespace economy
