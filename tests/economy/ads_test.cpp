// The ad layer over the simulated networks: the priority list, one report per rewarded video
// for every network and order of notices, videos closed early, and reloads with growing waits.
#include "economy/AdNetworkAdapter.h"
#include "economy/AdsManager.h"
#include "economy/AdsManagerMax.h"
#include "economy/FreeCoinsVideo.h"
#include "economy_fixture.h"
#include "match/MatchHooks.h"

namespace economy_test {
namespace {

using plat::AdOutcome;
using plat::RewardNotices;

constexpr AdsNetworkType kTypes[3] = {AdsNetworkType::ADMOB, AdsNetworkType::VIDEO_NETWORK, AdsNetworkType::APPLOVIN};

struct AdsTest : ::testing::Test {
  World w;
  AdsManager* ads = nullptr;
  // Networks whose loads fill (the others find no ad), started and loaded.
  void start(std::initializer_list<int> filling, std::optional<RewardNotices> notices = {}) {
    w.boot(5000);
    for (int k : filling) {
      w.ads[size_t(k)]->ScriptLoads({true, true, true, true});
    }
    (void)notices;
    ads = AdsManager::Instance(*w.device);
    w.run(3.0);
  }
  // Plays the free-coins video; the reports its handler got.
  std::vector<bool> watch(std::optional<AdOutcome> outcome, int network) {
    if (outcome) w.ads[size_t(network)]->ScriptShows({*outcome});
    std::vector<bool> reports;
    economy::ShowFreeCoinsVideo(*w.device, [&](bool credited) { reports.push_back(credited); });
    w.run(10);
    return reports;
  }
};

TEST_F(AdsTest, TheFirstNetworkOfThePriorityListWithAnAdReadyShowsIt) {
  start({2});
  EXPECT_FALSE(ads->IsAdsRewardedVideoReady(AdsNetworkType::ADMOB));
  EXPECT_TRUE(ads->IsAdsRewardedVideoReady(AdsNetworkType::APPLOVIN));
  EXPECT_TRUE(ads->IsRewaredVideoReady());
  ads->ShowAdsInterstitial();
  w.run(5);
  EXPECT_EQ(w.ads[2]->shows(), 1);
  EXPECT_EQ(w.ads[0]->shows() + w.ads[1]->shows(), 0);

  w.boot(5000);  // all three ready: the classic network comes first
  for (auto& n : w.ads) n->ScriptLoads({true, true});
  ads = AdsManager::Instance(*w.device);
  w.run(3);
  ads->adsPriority = {AdsNetworkType::SKIP, AdsNetworkType::VIDEO_NETWORK, AdsNetworkType::ADMOB};
  MatchHooks::Of(*w.device).showInterstitial();  // as the match's finish window does
  w.run(5);
  EXPECT_EQ(w.ads[1]->shows(), 1);
  EXPECT_EQ(w.ads[0]->shows(), 0);
}

TEST_F(AdsTest, WithAdsDisabledEveryVideoReportsFalseAtOnce) {
  start({0, 1, 2});
  ads->adsPriority = {AdsNetworkType::DISABLE_ADS};
  ads->ShowAdsInterstitial();
  int reports = 0;
  ads->ShowRewardedVideo([&](bool r) {
    EXPECT_FALSE(r);
    ++reports;
  });
  EXPECT_EQ(reports, 1);
  w.run(5);
  EXPECT_EQ(reports, 1);
  for (auto& n : w.ads) EXPECT_EQ(n->shows(), 0);
}

// Every network in the orders of notices it may send (the classic and mediation networks tell
// the reward by a notice of its own, before or after the close; the video network by the close's
// result): a watched video pays 250 once, one closed early or not shown pays nothing, and each
// reports once.
TEST_F(AdsTest, EachVideoReportsOnceInEveryOrderOfNotices) {
  const RewardNotices orders[] = {RewardNotices::RewardThenClose, RewardNotices::CloseWithResult, RewardNotices::CloseThenReward};
  for (int network = 0; network < 3; ++network)
    for (auto order : orders) {
      if ((order == RewardNotices::CloseWithResult) != (network == 1)) continue;
      SCOPED_TRACE("network " + std::to_string(network) + " order " + std::to_string(int(order)));
      w.boot(5000);
      auto settings = w.ads[size_t(network)]->settings();
      settings.notices = order;
      settings.loads = {true, true, true, true};
      w.ads[size_t(network)] = std::make_shared<plat::SimulatedAdNetwork>(*w.device, settings);
      w.ads[size_t(network)]->SetServer(std::make_unique<net::InProcessRequestLink>(*w.adServer));
      svc::DeviceServices(*w.device).ads[size_t(network)] = w.ads[size_t(network)];
      ads = AdsManager::Instance(*w.device);
      ads->adsPriority = {kTypes[network]};
      w.run(3);
      const int before = w.serverCoins();
      EXPECT_EQ(watch(AdOutcome::Completed, network), std::vector<bool>{true});
      EXPECT_EQ(w.serverCoins(), before + 250);
      w.run(3);  // the next video loads
      EXPECT_EQ(watch(AdOutcome::ClosedEarly, network), std::vector<bool>{false});
      EXPECT_EQ(w.serverCoins(), before + 250);
      w.run(3);
      EXPECT_EQ(watch(AdOutcome::ShowFailed, network), std::vector<bool>{false});
      EXPECT_EQ(w.serverCoins(), before + 250);
    }
}

TEST_F(AdsTest, TheServerPaysVideosUpToItsDailyCap) {
  w.config.economy.videoRewardsPerDay = 2;
  start({0});
  for (int i = 0; i < 3; ++i) {
    watch(AdOutcome::Completed, 0);
    w.run(3);  // the next video loads
  }
  EXPECT_EQ(w.serverCoins(), 5000 + 2 * 250);
  EXPECT_EQ(w.localCoins(), 5000 + 2 * 250);
}

TEST_F(AdsTest, ASecondRequestDuringAVideoDoesNotTakeItsReward) {
  start({0});
  w.ads[0]->ScriptShows({AdOutcome::Completed});
  std::vector<bool> first, second;
  ads->ShowRewardedVideo([&](bool r) { first.push_back(r); });
  w.run(1);
  ads->ShowRewardedVideo([&](bool r) { second.push_back(r); });
  w.run(10);
  EXPECT_EQ(first, std::vector<bool>{true});
  EXPECT_EQ(second, std::vector<bool>{false});
}

// Failed loads come back after 2, 4 and 8 seconds (after the network's own load time), on the
// mediation network and on the classic one alike.
TEST_F(AdsTest, FailedLoadsRetryWithGrowingWaits) {
  start({});
  w.run(40);
  for (int network : {0, 2}) {
    SCOPED_TRACE("network " + std::to_string(network));
    std::vector<double> times;
    for (auto& [format, at] : w.ads[size_t(network)]->loadLog())
      if (format == svc::AdFormat::Rewarded) times.push_back(at);
    ASSERT_GE(times.size(), 4u);
    const double loadTime = w.ads[size_t(network)]->settings().loadDelaySeconds;
    for (size_t i = 1; i < 4; ++i) EXPECT_NEAR(times[i] - times[i - 1] - loadTime, std::pow(2.0, double(i)), 0.11) << i;
  }
  EXPECT_FLOAT_EQ(AdNetworkAdapter::RetryDelay(20), 64.f);
}

TEST_F(AdsTest, ALoadThatFillsResetsTheWait) {
  w.boot(5000);
  w.ads[2]->ScriptLoads({false, false, true});
  ads = AdsManager::Instance(*w.device);
  w.run(30);
  // The first two loads (a video and an interstitial) fail; the video's retry fills.
  EXPECT_TRUE(ads->IsAdsRewardedVideoReady(AdsNetworkType::APPLOVIN));
  EXPECT_EQ(ads->managerMax->rewardedVideoRetryAttempt, 0);
  EXPECT_GE(ads->managerMax->interstitialRetryAttempt, 2);
}

TEST_F(AdsTest, ASecondManagerDestroysItself) {
  start({});
  auto* extra = w.device->CreateObject("AnotherAdsManager");
  extra->AddComponent<AdsManager>();
  w.run(0.1);
  EXPECT_EQ(AdsManager::Instance(*w.device), ads);
  EXPECT_EQ(w.device->FindPath("AnotherAdsManager"), nullptr);
}

}  // namespace
}  // namespace economy_test
