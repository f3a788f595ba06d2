#include "economy/AdsManager.h"

#include "economy/AdsManagerAdmob.h"
#include "economy/AdsManagerMax.h"
#include "economy/AdsManagerVideoNetwork.h"
#include "match/GameManager.h"
#include "match/MatchHooks.h"
#include "match/StaticStrings.h"
#include "services/services.h"

void AdsManager::SingletonAwake() {
  // A manager made on demand brings its own adapters, set up from the service settings.
  const auto& s = StaticStrings::Settings();
  interstitialMinSeconds = s.InterstitialMinSeconds;
  if (!managerAdmob) {
    managerAdmob = gameObject()->AddComponent<AdsManagerAdmob>();
    managerAdmob->admobAppID = s.AdmobAppID;
    managerAdmob->admobInter = s.AdmobInterstitialUnit;
    managerAdmob->admobVideoFreeCoin = s.AdmobRewardedUnit;
    managerAdmob->isTesting = isTesting;
  }
  if (!managerVideoNetwork) {
    managerVideoNetwork = gameObject()->AddComponent<AdsManagerVideoNetwork>();
    managerVideoNetwork->videoNetworkGameId = s.VideoNetworkGameId;
    managerVideoNetwork->isTesting = isTesting;
  }
  if (!managerMax) {
    managerMax = gameObject()->AddComponent<AdsManagerMax>();
    managerMax->applovinKey = s.ApplovinSdkKey;
    managerMax->interstitialAdUnitId = s.ApplovinInterstitialUnit;
    managerMax->rewardedAdUnitId = s.ApplovinRewardedUnit;
    managerMax->bannerAdUnitId = s.ApplovinBannerUnit;
    managerMax->isTesting = isTesting;
  }
  eng::Device* d = &device();
  MatchHooks::Of(device()).showInterstitial = [d] {
    if (Exists(*d)) Instance(*d)->ShowAdsInterstitial();
  };
}

void AdsManager::SingletonDestroy() { MatchHooks::Of(device()).showInterstitial = nullptr; }

AdNetworkAdapter* AdsManager::adapter(AdsNetworkType type) const {
  switch (type) {
    case AdsNetworkType::ADMOB: return managerAdmob;
    case AdsNetworkType::VIDEO_NETWORK: return managerVideoNetwork;
    case AdsNetworkType::APPLOVIN: return managerMax;
    // Null means there is no such network; the ready checks turn it into false.
    default: return nullptr;
  }
}

bool AdsManager::InterstitialAllowedNow() const {
  return !lastInterstitialAt_ || device().realTimeAsDouble() - *lastInterstitialAt_ >= interstitialMinSeconds;
}

bool AdsManager::ShowAdsInterstitial() {
  if (!InterstitialAllowedNow()) {
    eng::Log("AdsManager: interstitial skipped, the last one was too recent");
    return false;
  }
  for (auto type : adsPriority)
    if (IsAdsInterstitialReady(type)) {
      lastInterstitialAt_ = device().realTimeAsDouble();
      ShowAdsInterstitial(type);
      return true;
    }
  return false;
}

bool AdsManager::IsAdsInterstitialReady(AdsNetworkType _type) const {
  auto* a = adapter(_type);
  return a && a->IsInterstitialReady();
}

void AdsManager::ShowAdsInterstitial(AdsNetworkType _type) {
  if (auto* a = adapter(_type)) a->ShowAdsInterstitial();
}

void AdsManager::ShowRewardedVideo(std::function<void(bool)> _callbackOnRewardedVideoAdComplete) {
  callbackOnRewardedVideoAdComplete = std::move(_callbackOnRewardedVideoAdComplete);
  // The networks tell the game's server whom a watched video pays.
  for (auto& network : svc::DeviceServices(device()).ads)
    if (network) network->SetAccount(GameManager::Instance().local.accountId);
  for (auto type : adsPriority)
    if (IsAdsRewardedVideoReady(type)) {
      // This video's handler travels with it, so a later request cannot take its report.
      auto handler = std::make_shared<std::function<void(bool)>>(std::exchange(callbackOnRewardedVideoAdComplete, nullptr));
      return ShowAdsRewardedVideo(type, [handler](bool r) { Completed(*handler, r); });
    }
  OnRewardedVideoCompleted(false);
}

void AdsManager::Completed(std::function<void(bool)>& handler, bool result) {
  eng::Log(std::string("AdsManager: Video Completed ") + (result ? "True" : "False"));
  // Each video reports once; its handler is used up with it.
  if (auto callback = std::exchange(handler, nullptr)) callback(result);
}

bool AdsManager::IsAdsRewardedVideoReady(AdsNetworkType _type) const {
  auto* a = adapter(_type);
  return a && a->IsRewardedVideoReady();
}

void AdsManager::ShowAdsRewardedVideo(AdsNetworkType _type, std::function<void(bool)> _callbackOnRewardedVideoAdComplete) {
  // A type without an adapter still answers, with false, so the caller isn't left waiting.
  if (auto* a = adapter(_type))
    a->ShowRewardedVideo(std::move(_callbackOnRewardedVideoAdComplete));
  else if (_callbackOnRewardedVideoAdComplete)
    _callbackOnRewardedVideoAdComplete(false);
}

void AdsManager::OnRewardedVideoCompleted(bool _result) { Completed(callbackOnRewardedVideoAdComplete, _result); }

bool AdsManager::IsRewaredVideoReady() const {
  // The casts give the list one element type. adsPriority isn't consulted, so a network left out
  // of it counts here too.
  for (AdNetworkAdapter* a : {static_cast<AdNetworkAdapter*>(managerAdmob), static_cast<AdNetworkAdapter*>(managerVideoNetwork),
                              static_cast<AdNetworkAdapter*>(managerMax)})
    if (a && a->IsRewardedVideoReady()) return true;
  return false;
}
