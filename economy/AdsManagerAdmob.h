// The classic ad network's adapter.
#pragma once

#include <string>

#include "economy/AdNetworkAdapter.h"

// Plugs the classic network into the shared ad adapter: the overrides give the base class the
// network's kind, its configuration and the log lines for closed ads.
class AdsManagerAdmob : public AdNetworkAdapter {
 public:
  std::string admobAppID, admobInter, admobVideoFreeCoin;
  bool isTesting = false;

 protected:
  svc::AdNetworkKind kind() const override { return svc::AdNetworkKind::Classic; }
  svc::AdNetworkConfig config() const override;
  void logInterstitialClosed() override { eng::Log("On Admob Int Closed event received"); }
  void logVideoClosed() override { eng::Log("On Admob Video Closed event received"); }
};
