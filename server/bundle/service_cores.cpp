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
  c.adNoticeSecret = s.adNoticeSecret;
  c.economy.videoRewardsPerDay = s.videoRewardsPerDay;
  c.economy.shareRewardsPerDay = s.shareRewardsPerDay;
  return c;
}

StoreServerConfig StoreSettings(const CoreSettings& s) {
  StoreServerConfig c;
  c.secret = s.storeSecret;
  for (const auto& [product, coins] : EconomyConfig().coinPacks) c.products.push_back(product);
  c.now = s.backendClock;
  return c;
}

AdServerConfig AdSettings(const CoreSettings& s, BackendCore& backend) {
  AdServerConfig c;
  c.secret = s.adNoticeSecret;
  c.now = s.backendClock;
  c.deliver = [&backend](const std::string& notice) { return backend.adRewardNotice(notice); };
  return c;
}

std::shared_ptr<MatchRefereeFactory> Referees(const CoreSettings& s, BackendCore& backend) {
  if (!s.refereedRooms) return nullptr;
  RefereeSettings r;
  r.turnSeconds = s.turnSeconds;
  r.slackSeconds = s.refereeSlackSeconds;
  r.node = s.refereeNode;
  r.randomBytes = s.refereeRandom;
  r.clock = s.backendClock;
  // The referee decides; the backend keeps the ledger and the records (each call is one
  // transaction and is not repeated for the same match).
  r.takeBids = [&backend](const MatchStakes& stakes) { return backend.takeMatchBids(stakes); };
  r.settle = [&backend](const MatchResult& result) { backend.settleMatch(result); };
  r.refund = [&backend](const std::string& match) { backend.refundMatch(match); };
  r.saveRecord = [&backend](const std::string& room, const std::string& match, const std::vector<std::string>& accounts,
                            const json& record) { backend.saveMatchRecord(room, match, accounts, record); };
  // Matches in play are kept for the node's next start where a dropped player may come back.
  if (s.rejoinGraceSeconds > 0) {
    r.saveInPlay = [&backend](const std::string& room, const std::string& match, const json& state) {
      backend.saveMatchInPlay(room, match, state);
    };
    r.endInPlay = [&backend](const std::string& match) { backend.endMatchInPlay(match); };
  }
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
  c.rejoinGraceSeconds = s.rejoinGraceSeconds;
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
  if (s.storeSecret.empty()) s.storeSecret = RandomHex(32);
  if (s.adNoticeSecret.empty()) s.adNoticeSecret = RandomHex(32);
  return s;
}

}  // namespace

ServiceCores::ServiceCores(const CoreSettings& s)
    : settings(WithSecret(s)),
      social(SocialSettings(settings)),
      store(StoreSettings(settings)),
      backend(BackendSettings(settings), &social),
      ads(AdSettings(settings, backend)),
      referees(Referees(settings, backend)),
      rooms(RoomsSettings(settings, referees)),
      chat(ChatSettings(settings, backend)) {
  backend.setPurchaseVerifier(&store);
}

}  // namespace srv
