// The four service cores wired together: the social network (which also checks access tokens
// for the backend), the game backend (which signs the tokens), the realtime rooms and the chat,
// which check those tokens with the same secret; beside them the server sides of the simulated
// store (which checks receipts for the backend) and ad networks (which send it reward notices).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "server/backend/backend_core.h"
#include "server/chat/chat_core.h"
#include "server/monetization/ad_server.h"
#include "server/monetization/store_server.h"
#include "server/referee/match_referee.h"
#include "server/rooms/rooms_core.h"
#include "server/social/social_core.h"

namespace srv {

// How often one client (one network address, one account) may do what costs the service or
// other players. All off by default, for cores in one process with nobody else to protect
// from; the server's settings turn them on. Over a limit a request is answered "RateLimited".
struct ClientLimits {
  RateLimit accountCreationPerAddress, loginsPerAddress, loginsPerAccount, friendRequestsPerAccount;
  double passwordBackoffSeconds = 0;  // longest wait after wrong social passwords (0: none)
  RateLimit joinsByNamePerAccount, joinsByNamePerAddress, roomsCreatedPerAccount, roomsCreatedPerAddress;
  RateLimit messagesPerAccount, messagesPerAddress;  // chat private messages
  // Buckets shared by the nodes of the game; null: each process keeps its own. The limits that
  // bound guessing and account farming use them (logins, account creation, joins by name,
  // friend requests); the rest are per node (ServiceCores).
  std::shared_ptr<SharedBuckets> shared;
};

struct CoreSettings {
  std::string databasePath = ":memory:";
  DatabaseSync databaseSync = DatabaseSync::Normal;
  size_t databasePool = 8;        // PostgreSQL connections at most (BackendConfig)
  int64_t databaseRetryMs = 5000;  // how long requests wait for an unreachable database
  // Shared by the backend (which signs tokens), the rooms and the chat; empty: a random one for
  // this process (ServiceCores::settings holds it then).
  std::string tokenSecret;
  std::string titleId;  // empty: logins may name any title
  std::string realtimeAppId;
  std::string chatAppId;
  std::string pictureBaseUrl;      // prefix of social picture addresses
  std::string socialAccountsFile;  // further social accounts (JSON); empty: demo accounts only
  std::string socialTokenSecret;   // empty: a random one per run
  bool socialDemoAccounts = true;  // the social network's built-in demo accounts
  std::function<std::string()> newAccountId;  // empty: random account IDs
  // The backend's clock in seconds since the epoch (a scripted run's game time); empty: the
  // wall clock.
  std::function<int64_t()> backendClock;
  size_t maxRooms = 10000;  // rooms the realtime core holds at once
  // Limits on what clients can make the cores keep or send (0: the core's own default).
  double lobbyListSeconds = 0;  // 0: a lobby list after every change (hosts without a tick)
  size_t maxKeptShares = 0;
  size_t maxKeptAppRequests = 0;
  size_t maxListedRooms = 0;            // entries of a lobby room list
  size_t maxListedPropertiesBytes = 0;  // a room's lobby-listed properties as MessagePack
  ClientLimits limits;
  // Coins. The store signs receipts and the ad network its reward notices with secrets of their
  // own (empty: random ones of this process, which is enough while both live in it).
  std::string storeSecret;
  std::string adNoticeSecret;
  size_t videoRewardsPerDay = 20;  // rewarded videos paid per account and UTC day
  size_t shareRewardsPerDay = 3;   // shared results paid per account and UTC day
  bool chatChannels = true;  // public chat channels (the game uses none)
  // Rooms of other nodes (RoomsConfig); empty: this node alone.
  decltype(RoomsConfig::remoteSeat) remoteSeat;
  decltype(RoomsConfig::remoteNamed) remoteNamed;
  decltype(RoomsConfig::heldSeats) heldSeats;
  decltype(RoomsConfig::claimSeat) claimSeat;
  decltype(RoomsConfig::roomsChanged) roomsChanged;
  // The match referee of every room (server/referee): the server draws the dice, checks every
  // match event and keeps the turn clock. Its random source is the system's CSPRNG unless
  // `refereeRandom` is set (simulations, whose runs must repeat); `refereeClock` is its clock in
  // seconds (empty: the steady clock).
  bool refereedRooms = true;
  double turnSeconds = 20;
  double refereeSlackSeconds = 15;
  // RoomsConfig::rejoinGraceSeconds: a dropped member's seat in a match waits this long (0: no
  // waiting; the in-process services have no tick to end the grace, so they keep 0).
  double rejoinGraceSeconds = 0;
  std::function<std::string(size_t)> refereeRandom;
  std::function<double()> refereeClock;
  std::function<std::string()> newRoomName;  // RoomsConfig::newRoomName
  std::string refereeNode;  // RefereeSettings::node: the node's name in its match IDs
  decltype(RoomsConfig::sessionStarted) realtimeSessionStarted, realtimeSessionEnded;
  // The chat across nodes (ChatConfig); empty: this node alone.
  decltype(ChatConfig::sessionStarted) chatSessionStarted, chatSessionEnded;
  decltype(ChatConfig::statusChanged) chatStatusChanged;
  decltype(ChatConfig::statusElsewhere) chatStatusElsewhere;
  decltype(ChatConfig::deliverElsewhere) chatDeliverElsewhere;
};

class ServiceCores {
 public:
  explicit ServiceCores(const CoreSettings& settings);
  ServiceCores(const ServiceCores&) = delete;
  ServiceCores& operator=(const ServiceCores&) = delete;

  const CoreSettings settings;
  SocialCore social;
  StoreServer store;  // the simulated store's server side (route "store")
  BackendCore backend;
  AdServer ads;       // the simulated ad networks' server side (route "ads")
  std::shared_ptr<MatchRefereeFactory> referees;  // null without refereed rooms
  RoomsCore rooms;
  ChatCore chat;
};

}  // namespace srv
