#include "server/bundle/service_cores.h"

#include "server/common/token.h"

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
  c.loginsPerAddress = s.limits.loginsPerAddress;
  c.loginsPerAccount = s.limits.loginsPerAccount;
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
  c.accountCreationPerAddress = s.limits.accountCreationPerAddress;
  c.loginsPerAddress = s.limits.loginsPerAddress;
  c.loginsPerAccount = s.limits.loginsPerAccount;
  c.friendRequestsPerAccount = s.limits.friendRequestsPerAccount;
  return c;
}

std::shared_ptr<MatchRefereeFactory> Referees(const CoreSettings& s, BackendCore& backend) {
  if (!s.refereedRooms) return nullptr;
  RefereeSettings r;
  r.turnSeconds = s.turnSeconds;
  r.slackSeconds = s.refereeSlackSeconds;
  r.randomBytes = s.refereeRandom;
  r.clock = s.backendClock;
  auto hook = s.matchRecords;
  r.saveRecord = [hook](const std::string& room, const std::string&, const std::vector<std::string>&, const json& record) {
    if (hook) hook(room, record);
  };
  (void)backend;
  return std::make_shared<MatchRefereeFactory>(std::move(r));
}

RoomsConfig RoomsSettings(const CoreSettings& s, std::shared_ptr<MatchRefereeFactory> referees) {
  RoomsConfig c;
  c.referees = std::move(referees);
  c.steadyClock = s.refereeClock;
  c.newRoomName = s.newRoomName;
  c.tokenSecret = s.tokenSecret;
  c.appId = s.realtimeAppId;
  c.maxRooms = s.maxRooms;
  c.lobbyListSeconds = s.lobbyListSeconds;
  if (s.maxListedRooms) c.maxListedRooms = s.maxListedRooms;
  if (s.maxListedPropertiesBytes) c.maxListedPropertiesBytes = s.maxListedPropertiesBytes;
  c.joinsByNamePerAccount = s.limits.joinsByNamePerAccount;
  c.joinsByNamePerAddress = s.limits.joinsByNamePerAddress;
  c.roomsCreatedPerAccount = s.limits.roomsCreatedPerAccount;
  c.roomsCreatedPerAddress = s.limits.roomsCreatedPerAddress;
  c.remoteSeat = s.remoteSeat;
  c.remoteNamed = s.remoteNamed;
  c.heldSeats = s.heldSeats;
  c.claimSeat = s.claimSeat;
  c.roomsChanged = s.roomsChanged;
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
      referees(Referees(settings, backend)),
      rooms(RoomsSettings(settings, referees)),
      chat(ChatSettings(settings, backend)) {}

}  // namespace srv
