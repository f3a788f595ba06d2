// The one ad manager of the run: interstitials and rewarded videos through the first network
// of the priority list that has one ready. Interstitials are paced: none comes sooner than
// `interstitialMinSeconds` of the device's clock after the last one shown (the settings'
// "InterstitialMinSeconds", 240 by default). The game asks for one only when a match is left.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "economy/AdsNetworkType.h"
#include "economy/PersistentSingleton.h"

class AdsManagerAdmob;
class AdsManagerVideoNetwork;
class AdsManagerMax;
class AdNetworkAdapter;

class AdsManager : public PersistentSingleton<AdsManager> {
 public:
  AdsManagerAdmob* managerAdmob = nullptr;
  AdsManagerVideoNetwork* managerVideoNetwork = nullptr;
  AdsManagerMax* managerMax = nullptr;
  bool isTesting = false;
  double interstitialMinSeconds = 240;
  // ShowRewardedVideo parks the handler here only until it finds a ready network or reports false.
  std::function<void(bool)> callbackOnRewardedVideoAdComplete;
  // Tried front to back; a network missing here is passed over by the Show calls that name no
  // type.
  std::vector<AdsNetworkType> adsPriority = {AdsNetworkType::ADMOB, AdsNetworkType::VIDEO_NETWORK, AdsNetworkType::APPLOVIN};

  // Shows an interstitial when the pacing allows it and a network has one ready; true if shown.
  bool ShowAdsInterstitial();
  bool InterstitialAllowedNow() const;
  bool IsAdsInterstitialReady(AdsNetworkType _type) const;
  void ShowAdsInterstitial(AdsNetworkType _type);
  void ShowRewardedVideo(std::function<void(bool)> _callbackOnRewardedVideoAdComplete);
  bool IsAdsRewardedVideoReady(AdsNetworkType _type) const;
  void ShowAdsRewardedVideo(AdsNetworkType _type, std::function<void(bool)> _callbackOnRewardedVideoAdComplete);
  void OnRewardedVideoCompleted(bool _result);
  bool IsRewaredVideoReady() const;

 protected:
  void SingletonAwake() override;
  void SingletonDestroy() override;

 private:
  AdNetworkAdapter* adapter(AdsNetworkType type) const;
  // Takes the handler by reference so that it can empty the caller's copy.
  static void Completed(std::function<void(bool)>& handler, bool result);

  std::optional<double> lastInterstitialAt_;
};
