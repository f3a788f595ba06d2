// The menu's free-coins video: a rewarded video through the ad layer, and rewardForVideoAd coins
// for a video the player watched, credited once per video.
#pragma once

#include <functional>

#include "services/engine.h"

namespace economy {

// `done(credited)` runs once the video has reported and, when earned, the coins are saved.
void ShowFreeCoinsVideo(eng::Device& device, std::function<void(bool credited)> done = {});

}  // namespace economy
