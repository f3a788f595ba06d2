// One advertising network client: initialisation, interstitials, rewarded videos with reward
// notices, and a banner. The three networks the game uses (a classic ad network, the engine
// maker's video ad network and a mediation network) are all reached through this one shape;
// each adapter of the ad layer uses the notices its network has. Notices arrive on the device's
// frame loop.
#pragma once

#include <functional>
#include <string>

namespace svc {

enum class AdFormat { Interstitial, Rewarded, Banner };

// How a shown video ended.
enum class ShowResult { Finished, Skipped, Failed };

struct AdNetworkConfig {
  std::string appId;             // the network's application / game identifier or SDK key
  std::string interstitialUnit;  // ad unit or placement of the interstitial
  std::string rewardedUnit;      // ad unit or placement of the rewarded video
  std::string bannerUnit;
  bool testMode = false;
};

class IAdNetwork {
 public:
  struct Listener {
    std::function<void(const std::string& config)> Initialized;
    std::function<void(AdFormat)> Loaded;
    std::function<void(AdFormat, const std::string& error)> LoadFailed;
    std::function<void(AdFormat)> Displayed;
    std::function<void(AdFormat, const std::string& error)> DisplayFailed;
    // The ad was closed (hidden) by the player; `result` tells how a video ended.
    std::function<void(AdFormat, ShowResult result)> Closed;
    std::function<void(double amount, const std::string& type)> Rewarded;
  };

  virtual ~IAdNetwork() = default;
  virtual void Initialize(const AdNetworkConfig& config) = 0;
  virtual bool IsInitialized() const = 0;
  virtual void SetListener(Listener listener) = 0;  // one listener: the adapter of this network
  // The game account rewarded videos are watched for: the network's server tells the game's
  // server of each one watched to its end, and that server pays it.
  virtual void SetAccount(const std::string& accountId) = 0;

  virtual void Load(AdFormat format) = 0;
  virtual bool IsReady(AdFormat format) const = 0;
  // Shows a ready ad; false (and nothing shown) when it is not ready.
  virtual bool Show(AdFormat format) = 0;

  virtual void ShowBanner() = 0;
  virtual void HideBanner() = 0;
  virtual void OpenDebugger() = 0;
};

}  // namespace svc
