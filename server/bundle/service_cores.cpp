#include "server/bundle/service_cores.h"

namespace srv {

namespace {

SocialConfig SocialSettings(const CoreSettings& s) {
  SocialConfig c;
  c.pictureBaseUrl = s.pictureBaseUrl;
  c.accountsFile = s.socialAccountsFile;
  c.tokenSecret = s.socialTokenSecret;
  c.demoAccounts = s.socialDemoAccounts;
  if (s.maxKeptShares) c.maxKeptShares = s.maxKeptShares;
  if (s.maxKeptAppRequests) c.maxKeptAppRequests = s.maxKeptAppRequests;
  return c;
}

BackendConfig BackendSettings(const CoreSettings& s) {
  BackendConfig c;
  c.databasePath = s.databasePath;
  c.databaseSync = s.databaseSync;
  c.databasePool = s.databasePool;
  c.databaseRetryMs = s.databaseRetryMs;
  c.titleId = s.titleId;
  c.tokenSecret = s.tokenSecret;
  c.newAccountId = s.newAccountId;
  c.now = s.backendClock;
  for (auto& id : {s.realtimeAppId, s.chatAppId})
    if (!id.empty()) c.allowedAppIds.push_back(id);
  return c;
}

RoomsConfig RoomsSettings(const CoreSettings& s) {
  RoomsConfig c;
  c.tokenSecret = s.tokenSecret;
  c.appId = s.realtimeAppId;
  c.maxRooms = s.maxRooms;
  c.lobbyListSeconds = s.lobbyListSeconds;
  c.remoteSeat = s.remoteSeat;
  c.remoteNamed = s.remoteNamed;
  c.heldSeats = s.heldSeats;
  c.claimSeat = s.claimSeat;
  c.roomsChanged = s.roomsChanged;
  return c;
}

ChatConfig ChatSettings(const CoreSettings& s) {
  ChatConfig c;
  c.tokenSecret = s.tokenSecret;
  c.appId = s.chatAppId;
  return c;
}

}  // namespace

ServiceCores::ServiceCores(const CoreSettings& s)
    : settings(s),
      social(SocialSettings(s)),
      backend(BackendSettings(s), &social),
      rooms(RoomsSettings(s)),
      chat(ChatSettings(s)) {}

}  // namespace srv
