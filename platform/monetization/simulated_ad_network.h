// An advertising network of a desktop, which has none: it starts after a delay, loads ads after
// a delay with a fill rate (or fails with a code), shows a full-screen "simulated ad" with a
// countdown and a close button (the game's window draws it), and reports how a video ended in
// the order of notices of the network it stands for. A script of outcomes per network drives
// tests; without a script and without an overlay a shown ad plays to its end by itself.
#pragma once

#include <deque>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/monetization/due_calls.h"
#include "platform/monetization/server_link.h"
#include "services/ads.h"
#include "services/engine.h"

namespace plat {

// In which order a network tells the end of a rewarded video.
enum class RewardNotices {
  RewardThenClose,  // Rewarded, then Closed (the classic network)
  CloseWithResult,  // Closed with Finished or Skipped, no Rewarded notice (the video network)
  CloseThenReward,  // Closed, then Rewarded a moment later (the mediation network)
};

// How one show ends.
enum class AdOutcome { Completed, ClosedEarly, ShowFailed };
std::optional<AdOutcome> ParseAdOutcome(const std::string& name);

struct SimulatedAdSettings {
  std::string name = "simulated";
  double initDelaySeconds = 0.3;
  double loadDelaySeconds = 1.0;
  double fillRate = 1.0;   // share of loads that succeed, 0 to 1
  int noFillCode = 3;      // error code of a load that found no ad
  double interstitialSeconds = 3.0;
  double videoSeconds = 5.0;
  double rewardDelaySeconds = 0.2;  // CloseThenReward: from the close to the reward
  RewardNotices notices = RewardNotices::RewardThenClose;
  uint64_t seed = 1;               // of the fill-rate draws
  std::deque<bool> loads;          // scripted loads: true fills, false fails; then the fill rate
  std::deque<AdOutcome> shows;     // scripted shows; then the overlay decides

  // Defaults of the network `kind` ("classic", "video", "mediation") under the values of `j`
  // (one network's object of the settings file's "SimulatedAds"); wrong kinds are ignored.
  static SimulatedAdSettings FromJson(const std::string& kind, const nlohmann::json& j);
};

class SimulatedAdNetwork : public svc::IAdNetwork {
 public:
  // Shows the full-screen ad for `seconds` and calls `closed(watchedToEnd)` when the player
  // closes it.
  using Overlay = std::function<void(svc::AdFormat format, const std::string& network, double seconds,
                                     std::function<void(bool watchedToEnd)> closed)>;

  SimulatedAdNetwork(eng::Device& device, SimulatedAdSettings settings);

  void Initialize(const svc::AdNetworkConfig& config) override;
  bool IsInitialized() const override { return initialized_; }
  void SetListener(Listener listener) override { listener_ = std::move(listener); }
  void SetAccount(const std::string& accountId) override { account_ = accountId; }
  void Load(svc::AdFormat format) override;
  bool IsReady(svc::AdFormat format) const override;
  bool Show(svc::AdFormat format) override;
  void ShowBanner() override { bannerShown_ = true; }
  void HideBanner() override { bannerShown_ = false; }
  void OpenDebugger() override {}

  void SetOverlay(Overlay overlay) { overlay_ = std::move(overlay); }
  // The network's server (route "ads"): it serves each rewarded video and sends the game's
  // server the reward notice of one watched to its end, before the device hears of it.
  void SetServer(std::unique_ptr<net::RequestLink> link) { server_.set(std::move(link)); }
  void ScriptLoads(std::initializer_list<bool> loads);
  void ScriptShows(std::initializer_list<AdOutcome> shows);
  const SimulatedAdSettings& settings() const { return settings_; }
  int loadRequests() const { return loadRequests_; }
  int shows() const { return shows_; }
  // When each load was asked for (the device's real time), by format.
  const std::vector<std::pair<svc::AdFormat, double>>& loadLog() const { return loadLog_; }
  bool bannerShown() const { return bannerShown_; }

 private:
  struct Slot {
    bool ready = false, loading = false;
  };
  Slot& slot(svc::AdFormat f) { return f == svc::AdFormat::Interstitial ? interstitial_ : rewarded_; }
  const Slot& slot(svc::AdFormat f) const { return f == svc::AdFormat::Interstitial ? interstitial_ : rewarded_; }
  void ended(svc::AdFormat format, AdOutcome outcome);
  void notify(svc::AdFormat format, AdOutcome outcome);

  eng::Device& device_;
  SimulatedAdSettings settings_;
  DueCalls due_;
  Listener listener_;
  Overlay overlay_;
  ServerLink server_;
  std::string account_;
  std::string view_;  // the server's ID of the rewarded video being shown
  eng::Random random_;
  bool initialized_ = false, starting_ = false, showing_ = false, bannerShown_ = false;
  Slot interstitial_, rewarded_;
  int loadRequests_ = 0;
  int shows_ = 0;
  std::vector<std::pair<svc::AdFormat, double>> loadLog_;
};

}  // namespace plat
