// The engine maker's video ad network's adapter: a video earns its reward when the network
// reports the show as finished (not skipped, not failed).
#pragma once

#include <string>

#include "economy/AdNetworkAdapter.h"

class AdsManagerVideoNetwork : public AdNetworkAdapter {
 public:
  std::string videoNetworkGameId;
  bool isTesting = false;

 protected:
  svc::AdNetworkKind kind() const override { return svc::AdNetworkKind::Video; }
  svc::AdNetworkConfig config() const override;
  bool rewardsOnFinishedClose() const override { return true; }
};
