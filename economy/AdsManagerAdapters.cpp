// The settings of the three adapters and the mediation network's extras.
#include "economy/AdsManagerAdmob.h"
#include "economy/AdsManagerMax.h"
#include "economy/AdsManagerVideoNetwork.h"

namespace {
// The classic network's published test units, used in test mode.
constexpr const char* kAdmobTestInterstitial = "ca-app-pub-3940256099942544/1033173712";
constexpr const char* kAdmobTestRewarded = "ca-app-pub-3940256099942544/5224354917";
}  // namespace

svc::AdNetworkConfig AdsManagerAdmob::config() const {
  // Test mode swaps both unit IDs but keeps the app's own ID.
  return {admobAppID, isTesting ? kAdmobTestInterstitial : admobInter, isTesting ? kAdmobTestRewarded : admobVideoFreeCoin, "",
          isTesting};
}

svc::AdNetworkConfig AdsManagerVideoNetwork::config() const {
  // The placement names are fixed; the empty fourth field is where the mediation adapter puts its
  // banner unit.
  return {videoNetworkGameId, "video", "rewardedVideo", "", isTesting};
}

svc::AdNetworkConfig AdsManagerMax::config() const {
  // The units stay the same in test mode; only the flag changes.
  return {applovinKey, interstitialAdUnitId, rewardedAdUnitId, bannerAdUnitId, isTesting};
}

void AdsManagerMax::onInitialized(const std::string& c) {
  eng::Log("Max SDK config = " + c);
  // The banner and debugger calls and the reload on resume do nothing until the Initialized notice
  // sets this.
  isSdkInitialized = true;
}

void AdsManagerMax::ShowBannerAd() {
  if (isSdkInitialized && network_) network_->ShowBanner();
}

void AdsManagerMax::HideBannerAd() {
  if (isSdkInitialized && network_) network_->HideBanner();
}

void AdsManagerMax::ShowDebugger() {
  if (isSdkInitialized && network_) network_->OpenDebugger();
}

void AdsManagerMax::OnApplicationPause(bool paused) {
  // Acts on resume, not on pause; formats that are still loaded aren't requested again.
  if (!paused && isSdkInitialized) LoadAds();
}
