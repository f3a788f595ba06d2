// The mediation network's adapter, with its banner and its reloads when the app comes back.
#pragma once

#include <functional>
#include <string>

#include "economy/AdNetworkAdapter.h"

class AdsManagerMax : public AdNetworkAdapter {
 public:
  std::string applovinKey, interstitialAdUnitId, rewardedAdUnitId, bannerAdUnitId;
  bool isSdkInitialized = false;
  bool isTesting = false;

  // False when no interstitial is ready; `DismissCallback` runs once it is gone.
  bool ShowApplovinInterstitial(std::function<void()> DismissCallback) { return ShowAdsInterstitial(std::move(DismissCallback)); }
  void ShowBannerAd();
  void HideBannerAd();
  void ShowDebugger();
  void OnApplicationPause(bool paused) override;

 protected:
  svc::AdNetworkKind kind() const override { return svc::AdNetworkKind::Mediation; }
  svc::AdNetworkConfig config() const override;
  void onInitialized(const std::string& c) override;
};
