// What the match screen asks of parts that live outside the match (the ad layer, the online hub,
// the platform's files). Set once per device by whoever sets the device up; each may be empty.
#pragma once

#include <functional>
#include <string>

#include "services/engine.h"

struct MatchHooks {
  // Shows an interstitial advertisement (finish window, leaving a match).
  std::function<void()> showInterstitial;
  // The match was left: the online hub clears its own room-owner flag.
  std::function<void()> clearHubRoomOwner;
  // The application's persistent data folder, for the shared screenshot file; empty: the working
  // folder.
  std::string persistentDataPath;

  static MatchHooks& Of(eng::Device& d) { return d.Singleton<MatchHooks>(); }
  static MatchHooks& Current() { return Of(eng::Device::current()); }
};
