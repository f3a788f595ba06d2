#include "economy/FreeCoinsVideo.h"

#include "economy/AdsManager.h"
#include "match/GameManager.h"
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
    // The ad network told the game's server, which paid the video (within its daily cap).
    d->Singleton<GameManager>().local.myPlayerData.RefreshPurse([done](bool ok) {
      if (done) done(ok);
    });
  });
}

}  // namespace economy
