#include "server/bundle/service_cores.h"

#include "server/common/token.h"

namespace srv {

namespace {

// A limit kept with every node's (when the nodes share buckets), under a name of its own.
RateLimit Shared(RateLimit limit, const ClientLimits& limits, const char* scope) {
  limit.shared = limits.shared;
  limit.scope = scope;
  return limit;
}

SocialConfig SocialSettings(const CoreSettings& s) {
  SocialConfig c;
  c.pictureBaseUrl = s.pictureBaseUrl;
  c.accountsFile = s.socialAccountsFile;
  c.tokenSecret = s.socialTokenSecret;
  c.demoAccounts = s.socialDemoAccounts;
  if (s.maxKeptShares) c.maxKeptShares = s.maxKeptShares;
  if (s.maxKeptAppRequests) c.maxKeptAppRequests = s.maxKeptAppRequests;
  c.loginsPerAddress = Shared(s.limits.loginsPerAddress, s.limits, "social.loginsPerAddress");
  c.loginsPerAccount = Shared(s.limits.loginsPerAccount, s.limits, "social.loginsPerAccount");
  c.passwordBackoffSeconds = s.limits.passwordBackoffSeconds;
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
  c.accountCreationPerAddress = Shared(s.limits.accountCreationPerAddress, s.limits, "backend.accountCreationPerAddress");
  c.loginsPerAddress = Shared(s.limits.loginsPerAddress, s.limits, "backend.loginsPerAddress");
  c.loginsPerAccount = Shared(s.limits.loginsPerAccount, s.limits, "backend.loginsPerAccount");
  c.friendRequestsPerAccount = Shared(s.limits.friendRequestsPerAccount, s.limits, "backend.friendRequestsPerAccount");
  return c;
}

RoomsConfig RoomsSettings(const CoreSettings& s) {
  RoomsConfig c;
  c.tokenSecret = s.tokenSecret;
  c.appId = s.realtimeAppId;
  c.maxRooms = s.maxRooms;
  c.lobbyListSeconds = s.lobbyListSeconds;
  if (s.maxListedRooms) c.maxListedRooms = s.maxListedRooms;
  if (s.maxListedPropertiesBytes) c.maxListedPropertiesBytes = s.maxListedPropertiesBytes;
  c.joinsByNamePerAccount = Shared(s.limits.joinsByNamePerAccount, s.limits, "realtime.joinsByNamePerAccount");
  c.joinsByNamePerAddress = Shared(s.limits.joinsByNamePerAddress, s.limits, "realtime.joinsByNamePerAddress");
  c.roomsCreatedPerAccount = s.limits.roomsCreatedPerAccount;
  c.roomsCreatedPerAddress = s.limits.roomsCreatedPerAddress;
  c.remoteSeat = s.remoteSeat;
  c.remoteNamed = s.remoteNamed;
  c.heldSeats = s.heldSeats;
  c.claimSeat = s.claimSeat;
  c.roomsChanged = s.roomsChanged;
  c.sessionStarted = s.realtimeSessionStarted;
  c.sessionEnded = s.realtimeSessionEnded;
  return c;
}

ChatConfig ChatSettings(const CoreSettings& s, BackendCore& backend) {
  ChatConfig c;
  c.listsAsFriend = [&backend](const std::string& owner, const std::string& other) {
    return backend.listsAsFriend(owner, other);
  };
  c.channels = s.chatChannels;
  c.tokenSecret = s.tokenSecret;
  c.appId = s.chatAppId;
  c.messagesPerAccount = s.limits.messagesPerAccount;
  c.messagesPerAddress = s.limits.messagesPerAddress;
  c.sessionStarted = s.chatSessionStarted;
  c.sessionEnded = s.chatSessionEnded;
  c.statusChanged = s.chatStatusChanged;
  c.statusElsewhere = s.chatStatusElsewhere;
  c.deliverElsewhere = s.chatDeliverElsewhere;
  return c;
}

CoreSettings WithSecret(CoreSettings s) {
  if (s.tokenSecret.empty()) s.tokenSecret = RandomHex(32);
  return s;
}

}  // namespace

ServiceCores::ServiceCores(const CoreSettings& s)
    : settings(WithSecret(s)),
      social(SocialSettings(settings)),
      backend(BackendSettings(settings), &social),
      rooms(RoomsSettings(settings)),
      chat(ChatSettings(settings, backend)) {}

}  // namespace srv
