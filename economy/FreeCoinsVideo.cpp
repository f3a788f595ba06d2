#include "economy/FreeCoinsVideo.h"

#include "economy/AdsManager.h"
#include "economy/Purse.h"
#include "match/StaticStrings.h"

namespace economy {

void ShowFreeCoinsVideo(eng::Device& device, std::function<void(bool)> done) {
  eng::Device* d = &device;
  AdsManager::Instance(device)->ShowRewardedVideo([d, done](bool result) {
    if (!result) {
      if (done) done(false);
      return;
    }
    eng::Log("The ad was successfully shown.");
    CreditCoins(*d, StaticStrings::rewardForVideoAd, "Video reward", [done](PurseResult r) {
      if (done) done(r == PurseResult::Written);
    });
  });
}

}  // namespace economy
