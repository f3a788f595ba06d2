/*
 * Drives one ad network through a listener: Start installs it, and its notices then reload ads,
 * retry failed loads and settle the waiting callbacks. Nothing is loaded or shown until the
 * network is initialized. A rewarded video runs from ShowRewardedVideo through the Closed notice
 * to CheckForReward and report, with showingVideo_ and then checking_ barring a second one
 * meanwhile. Callbacks are taken out of their members before they are called, so a second notice
 * finds nothing to run.
 */
#include "economy/AdNetworkAdapter.h"

#include <algorithm>
#include <cmath>

// The clamp bounds both ends: attempt 3 waits 8 seconds, attempt 9 still 64, and attempt 0 already
// 2.
float AdNetworkAdapter::RetryDelay(int attempt) { return std::pow(2.f, float(std::clamp(attempt, 1, 6))); }

void AdNetworkAdapter::Start() {
  network_ = svc::DeviceServices(device()).ads[size_t(kind())];
  if (!network_) return;
  svc::IAdNetwork::Listener l;
  l.Initialized = [this](const std::string& c) {
    onInitialized(c);
    LoadAds();
  };
  l.Loaded = [this](svc::AdFormat f) {
    (f == svc::AdFormat::Interstitial ? interstitialRetryAttempt : rewardedVideoRetryAttempt) = 0;
  };
  l.LoadFailed = [this](svc::AdFormat f, const std::string& error) {
    eng::Log(gameObject()->name() + ": load failed: " + error);
    loadFailed(f);
  };
  l.DisplayFailed = [this](svc::AdFormat f, const std::string& error) {
    eng::Log(gameObject()->name() + ": show failed: " + error);
    // The flag drops before the report, so the callback may ask for another video at once.
    if (f == svc::AdFormat::Rewarded && showingVideo_) {
      showingVideo_ = false;
      report(false);
    } else if (f == svc::AdFormat::Interstitial && dismissed_) {
      std::exchange(dismissed_, nullptr)();
    }
    LoadAds();
  };
  l.Closed = [this](svc::AdFormat f, svc::ShowResult result) {
    if (f == svc::AdFormat::Interstitial) {
      logInterstitialClosed();
      LoadAds();
      if (dismissed_) std::exchange(dismissed_, nullptr)();
      return;
    }
    if (f != svc::AdFormat::Rewarded || !showingVideo_) return;
    logVideoClosed();
    showingVideo_ = false;
    // Finished is the only result that earns here; networks with a Rewarded notice leave
    // canRewardUser to that.
    if (rewardsOnFinishedClose()) canRewardUser = result == svc::ShowResult::Finished;
    checking_ = true;
    StartCoroutine(CheckForReward());
    LoadAds();
  };
  l.Rewarded = [this](double amount, const std::string& type) {
    if (rewardsOnFinishedClose()) return;
    eng::Log("HandleRewardedAdRewarded event received for " + std::to_string(amount) + " " + type);
    if (callbackOnRewardedVideoAdComplete) canRewardUser = true;
  };
  network_->SetListener(std::move(l));
  if (network_->IsInitialized())
    LoadAds();
  else
    network_->Initialize(config());
}

void AdNetworkAdapter::OnDestroy() {
  // The listener's lambdas hold this, so they must be gone from the network before the component
  // is.
  if (network_) network_->SetListener({});
  callbackOnRewardedVideoAdComplete = nullptr;
  dismissed_ = nullptr;
}

void AdNetworkAdapter::LoadAds() {
  if (!initialized()) return;
  load(svc::AdFormat::Rewarded);
  load(svc::AdFormat::Interstitial);
}

void AdNetworkAdapter::load(svc::AdFormat format) {
  // Formats that are already loaded are skipped, so LoadAds can follow any notice without asking
  // for them again.
  if (network_ && network_->IsInitialized() && !network_->IsReady(format)) network_->Load(format);
}

void AdNetworkAdapter::loadFailed(svc::AdFormat format) {
  int& attempt = format == svc::AdFormat::Interstitial ? interstitialRetryAttempt : rewardedVideoRetryAttempt;
  ++attempt;
  std::string name = format == svc::AdFormat::Interstitial ? "ReloadInterstitial" : "ReloadRewarded";
  // One pending retry per format: a new failure replaces the earlier timer instead of adding to
  // it.
  CancelInvoke(name);
  Invoke(name, RetryDelay(attempt), [this, format] { load(format); });
}

bool AdNetworkAdapter::IsInterstitialReady() const { return initialized() && network_->IsReady(svc::AdFormat::Interstitial); }

bool AdNetworkAdapter::IsRewardedVideoReady() const { return initialized() && network_->IsReady(svc::AdFormat::Rewarded); }

bool AdNetworkAdapter::ShowAdsInterstitial(std::function<void()> dismissed) {
  if (!IsInterstitialReady()) return false;
  dismissed_ = std::move(dismissed);
  return network_->Show(svc::AdFormat::Interstitial);
}

void AdNetworkAdapter::ShowRewardedVideo(std::function<void(bool)> callback) {
  if (showingVideo_ || checking_) {
    // One video at a time: the one under way keeps its own report.
    if (callback) callback(false);
    return;
  }
  canRewardUser = false;
  callbackOnRewardedVideoAdComplete = std::move(callback);
  if (showingVideo_ || !IsRewardedVideoReady() || !network_->Show(svc::AdFormat::Rewarded)) return report(false);
  showingVideo_ = true;
}

eng::Routine AdNetworkAdapter::CheckForReward() {
  co_await eng::WaitForSecondsRealtime(1.f);
  checking_ = false;
  report(canRewardUser);
  eng::Log("CheckForReward Completed with callback");
}

void AdNetworkAdapter::report(bool earned) {
  // Reset here so that an earned reward can't carry over to the next video; a second call finds no
  // callback left.
  canRewardUser = false;
  if (auto callback = std::exchange(callbackOnRewardedVideoAdComplete, nullptr)) callback(earned);
}
