// What the three network adapters share: starting their network, keeping an interstitial and a
// rewarded video loaded (reloading after every show, and after a failed load with growing waits
// of 2, 4, 8, ... up to 64 seconds), and reporting each rewarded video once, one second of real
// time after it closed, with true only when the network told that the player earned it. A
// network that tells the reward after the close is still in time within that second.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "services/ads.h"
#include "services/engine.h"
#include "services/services.h"

class AdNetworkAdapter : public eng::Component {
 public:
  bool canRewardUser = false;
  std::function<void(bool)> callbackOnRewardedVideoAdComplete;
  int interstitialRetryAttempt = 0;
  int rewardedVideoRetryAttempt = 0;

  void Start() override;
  void OnDestroy() override;

  void LoadAds();
  bool IsInterstitialReady() const;
  bool IsRewardedVideoReady() const;
  // Shows the interstitial if one is loaded; `dismissed` runs when it is gone.
  bool ShowAdsInterstitial(std::function<void()> dismissed = {});
  // `callback` gets one report: true when the player earned the reward.
  void ShowRewardedVideo(std::function<void(bool)> callback);
  bool initialized() const { return network_ && network_->IsInitialized(); }

  // The wait before load attempt `attempt` after failures (2^attempt seconds, at most 64).
  static float RetryDelay(int attempt);

 protected:
  virtual svc::AdNetworkKind kind() const = 0;
  virtual svc::AdNetworkConfig config() const = 0;
  // Whether a Closed notice of a rewarded video, by its result, earns the reward (the video
  // network tells it this way); other networks send a Rewarded notice.
  virtual bool rewardsOnFinishedClose() const { return false; }
  virtual void logInterstitialClosed() {}
  virtual void logVideoClosed() {}
  virtual void onInitialized(const std::string& /*config*/) {}
  std::shared_ptr<svc::IAdNetwork> network_;

 private:
  void load(svc::AdFormat format);
  void loadFailed(svc::AdFormat format);
  void report(bool earned);
  eng::Routine CheckForReward();

  std::function<void()> dismissed_;
  bool showingVideo_ = false;
  bool checking_ = false;  // the second after a video closed
};
