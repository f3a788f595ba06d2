// The game backend: accounts by custom ID or social network identity, sessions, per-account
// key/value data with Public/Private visibility, unique display names, one-way friends (plus
// social network friends that play), and signed tokens for the realtime and chat services.
// Operations, fields, replies and limits are in README.md. Thread safe: `handle` may be called
// from several threads at once. On SQLite, requests that write are serialised, read-only
// requests run side by side on connections of their own when the database is a file, and
// writes that wait together commit together; on PostgreSQL every request runs on a connection
// of a pool, side by side with the others.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "server/backend/backend_store.h"
#include "server/backend/match_coins.h"
#include "server/backend/sqlite_store.h"
#include "server/common/rate_limit.h"
#include "server/common/purchase_verifier.h"
#include "server/common/social_verifier.h"
#include "common/core/core.h"

namespace srv {

// What the server pays and charges. The client shows the same amounts; it decides none of them.
struct EconomyConfig {
  int64_t guestStartCoins = 5000;    // the purse of a new account made by custom ID
  int64_t socialStartCoins = 20000;  // the purse of a new account made by a social login
  int64_t videoReward = 250;         // one rewarded video (a signed notice of the ad network)
  size_t videoRewardsPerDay = 20;    // paid notices per account and UTC day
  int64_t linkBonus = 15000;         // once per social account linked
  int64_t inviteReward = 250;        // once per inviting social account and invited friend
  int64_t shareReward = 50;          // a shared match result
  size_t shareRewardsPerDay = 3;     // per account and UTC day
  int64_t wheelCost = 300;           // a paid spin
  int64_t wheelFreeSeconds = 600;    // between free spins
  struct Sector {
    int64_t coins;
    int weight;
  };
  std::vector<Sector> wheel = {{100, 320}, {500, 100}, {150, 200}, {1000, 45},
                               {200, 180}, {2000, 20}, {300, 130}, {5000, 5}};
  std::vector<std::pair<std::string, int64_t>> coinPacks = {{"iap.parvani.coin.pack.one", 5000},
                                                            {"iap.parvani.coin.pack.two", 10000},
                                                            {"iap.parvani.coin.pack.three", 25000},
                                                            {"iap.parvani.coin.pack.four", 75000},
                                                            {"iap.parvani.coin.pack.five", 200000}};
  std::vector<int64_t> chatPrices = {1000, 5000, 10000, 50000, 100000, 250000};  // chat set i
  std::vector<int64_t> emojiPrices = {1000, 5000, 10000, 50000, 100000};         // emoji pack i
  int64_t maxBid = 100'000'000;  // a match's bid at most
};

struct BackendConfig {
  // An SQLite file (":memory:": a private database in memory), or a PostgreSQL database
  // ("postgresql://..."), which several servers may share.
  std::string databasePath = ":memory:";
  DatabaseSync databaseSync = DatabaseSync::Normal;  // what an acknowledged write survives (SQLite)
  // Connections to a PostgreSQL database at most: the writer and up to this many less one
  // readers (requests that read wait for a free one). SQLite files open a reader per request
  // reading at the same moment.
  size_t databasePool = 8;
  // How long a request (or the start) keeps trying while the database cannot be reached or
  // restarts, before it is answered InternalError (or the start fails).
  int64_t databaseRetryMs = 5000;
  std::string titleId;  // logins must name this title; empty: any title
  // Signs service tokens; the realtime and chat services check them with the same secret.
  // Empty: a random secret of this core's own (its tokens then pass nowhere else).
  std::string tokenSecret;
  // Application IDs that service tokens may be issued for; none listed: no tokens.
  std::vector<std::string> allowedAppIds;
  int64_t tokenTtlSeconds = 24 * 3600;
  int64_t sessionTtlSeconds = 24 * 3600;
  std::function<int64_t()> now;  // seconds since the epoch; UnixNow when empty
  // New account IDs; empty: 16 random hexadecimal digits. A given generator is asked again
  // while it names an existing account.
  std::function<std::string()> newAccountId;

  size_t maxCustomIdBytes = 100;
  size_t maxAccessTokenBytes = 4096;
  size_t maxKeyBytes = 100;
  size_t maxValueBytes = 10000;
  size_t maxKeysPerUpdate = 20;
  size_t maxKeysPerRead = 100;
  size_t maxKeysPerAccount = 200;
  size_t minDisplayNameBytes = 3;
  size_t maxDisplayNameBytes = 25;
  size_t maxFriends = 500;  // friends added here; social friends listed at most as many again
  size_t maxAppIdBytes = 100;
  size_t maxLedgerListed = 100;              // entries of one getLedger at most (default 20)
  size_t maxMatchRecordBytes = 256 * 1024;   // a match record as JSON text
  size_t maxMatchRecords = 100000;           // records kept in all; the oldest go first
  int64_t matchRecordSeconds = 30 * 24 * 3600;  // records are kept this long (within the cap)

  EconomyConfig economy;
  // Checks reward notices of the ad network (HMAC-SHA256); empty: no notice is paid.
  std::string adNoticeSecret;

  // How often one client may do these (off by default: the server's settings turn them on).
  // Over a limit a request is answered RateLimited and changes nothing.
  RateLimit accountCreationPerAddress;  // logins that make a new account, per network address
  RateLimit loginsPerAddress;           // logins of any kind, per network address
  RateLimit loginsPerAccount;           // logins into one account
  RateLimit friendRequestsPerAccount;   // addFriend requests of one account
};

class BackendCore : public RequestCore {
 public:
  // `social` checks social access tokens and lists social friends; it must outlive the core.
  // Without one, social logins and links fail. Throws StoreError when the database cannot be
  // opened.
  BackendCore(BackendConfig config, SocialVerifier* social);
  // With a store of the caller's (other databases, tests).
  BackendCore(BackendConfig config, SocialVerifier* social, std::unique_ptr<BackendStore> store);

  // The store's server-to-server check of purchase receipts; without one no pack is credited.
  // It must outlive the core. Set before the first request.
  void setPurchaseVerifier(PurchaseVerifier* store) { store_verifier_ = store; }

  // A refereed match's coins (server/backend/match_coins.h), thread safe. Each is one
  // transaction and does nothing when it ran before for the same match.
  StakesTaken takeMatchBids(const MatchStakes& stakes);
  bool settleMatch(const MatchResult& result);
  bool refundMatch(const std::string& match);
  // Every match still holding bids whose ID begins with `prefix`: a node that starts again gives
  // back the bids of the matches it held when it died (they cannot be finished). The number
  // refunded; 0 for an empty prefix. `except`: matches the node took up again.
  size_t refundHeldMatches(const std::string& prefix, const std::set<std::string>& except = {});
  // Matches in play (StoredMatchInPlay), kept as they go so that their node, started again, can
  // take them up; a settled or refunded match's goes with it. Saving is false when the state is
  // out of bounds (maxMatchRecordBytes * 2: the match's earlier state goes too, so that it is
  // never taken up from an older save) or the database failed.
  bool saveMatchInPlay(const std::string& room, const std::string& match, const json& state);
  void endMatchInPlay(const std::string& match);
  std::vector<StoredMatchInPlay> matchesInPlay(const std::string& prefix);
  // Keeps a match's record (an object) for its accounts; false when it is out of bounds or the
  // database failed.
  bool saveMatchRecord(const std::string& room, const std::string& match, const std::vector<std::string>& accounts,
                       const json& record);

  // An operator's change of an account's coins (support, tests): ledger entry `id` with reason
  // "grant", once; refused (false) when it would take the purse below 0 or the account is
  // unknown. Not reachable by clients.
  bool grantCoins(const std::string& account, int64_t amount, const std::string& id);

  // The ad network's server-to-server reward notice (server/common/signed_notes.h): pays one
  // rewarded video to the notice's account, once per notice and within the daily cap. The reply
  // is as a request's ({"ok": true, "paid": bool, "coins": n} or an error).
  json adRewardNotice(const std::string& notice);
  ~BackendCore() override;

  json handle(const std::string& op, const json& body, const std::string& session) override;
  json handleFrom(const std::string& op, const json& body, const std::string& session,
                  const RequestContext& context) override;

  // Whether `owner` lists `other` among its friends: added here, or a social network friend it
  // has not removed (as getFriends with includeSocialFriends shows them). For the chat, which
  // lets presence and messages through only to those a user lists. Thread safe; false when the
  // database fails.
  bool listsAsFriend(const std::string& owner, const std::string& other);

  // Whether the database answers a read now (health checks): a lost connection is made again
  // once, without the retry time's waiting.
  bool databaseReachable();

 private:
  std::string newAccountId();
  json dispatch(const std::string& op, const json& body, const std::string& session);
  json opLoginWithCustomId(const json& body);
  json opLoginWithSocial(const json& body);
  json opLinkSocial(const json& body, const std::string& account);
  json opGetUserData(const json& body, const std::string& account);
  json opGetUserDataByDisplayName(const json& body, const std::string& account);
  json opUpdateUserData(const json& body, const std::string& account);
  json opUpdateDisplayName(const json& body, const std::string& account);
  json opGetDisplayName(const json& body, const std::string& account);
  json opGetFriends(const json& body, const std::string& account);
  json opAddFriend(const json& body, const std::string& account);
  json opRemoveFriend(const json& body, const std::string& account);
  json opGetServiceToken(const json& body, const std::string& account);
  json opGetServerTime(const json& body, const std::string& account);
  // Coins (backend_coins.cpp).
  json opGetLedger(const json& body, const std::string& account);
  json opGetPurse(const json& body, const std::string& account);
  json opBuyItem(const json& body, const std::string& account);
  json opSpinWheel(const json& body, const std::string& account);
  json opCreditPurchase(const json& body, const std::string& account);
  json opClaimLinkBonus(const json& body, const std::string& account);
  json opClaimInviteReward(const json& body, const std::string& account);
  json opClaimShareReward(const json& body, const std::string& account);
  json opGetMatchRecord(const json& body, const std::string& account);

  // The server-owned keys of an account as the client reads them.
  json purseData(const std::string& account);
  int64_t coinsOf(const std::string& account);
  // Opens the account's ledger with its starting purse (once per account) and writes the
  // server-owned keys it lacks (a new account, or one written by an older program).
  void openPurse(const std::string& account, bool social);
  // Adds `amount` (negative: takes) to the account's coins as ledger entry `id`, with `also`
  // written in the same transaction. Nothing when the entry exists; the caller has checked
  // that the balance stays at 0 or above. The new balance, or nothing for a replay.
  std::optional<int64_t> changeCoins(const std::string& id, const std::string& account, const std::string& reason,
                                     int64_t amount, std::map<std::string, std::string> also = {});
  void addToCounters(const std::string& account, const std::map<std::string, int64_t>& add);
  // A request-like piece of work on the store, on the path of a writing request.
  json runWrite(const std::function<json()>& work);

  json openSession(const std::string& account, bool created);
  json loginTo(const std::string& account, bool social);
  json userData(const json& body, const std::string& reader, const std::string& owner);
  std::vector<std::string> socialFriends(const std::string& account);
  int64_t now() const;

  // The store the current request runs on (the writer, or a reader lent to this thread).
  BackendStore& db();
  std::unique_ptr<BackendStore> takeReader();
  void returnReader(std::unique_ptr<BackendStore> reader);
  void dropReader();  // a reader that failed was closed
  // One request on a connection of the pool, read-only or (`write`) alone in a batch.
  json onPooledStore(const std::function<json()>& work, bool write);
  json runOn(bool write, const std::function<json()>& work);

  // Group commit: a writing request joins the queue; whichever waiting request finds no batch
  // running takes everything queued and runs it in one transaction on the writer, and each
  // request gets its reply once that transaction committed.
  struct PendingWrite;
  json writeInBatch(const std::function<json()>& work);
  void runBatch(const std::vector<PendingWrite*>& batch);

  BackendConfig config_;
  SocialVerifier* social_;
  PurchaseVerifier* store_verifier_ = nullptr;
  std::mutex mu_;  // held by every request that may write
  std::mutex queueMu_;
  std::condition_variable batchDone_;
  std::vector<PendingWrite*> queued_;  // under queueMu_
  bool batchRunning_ = false;          // under queueMu_
  std::unique_ptr<BackendStore> store_;
  // Read-only connections to the same file, lent to one request at a time; none for a database
  // in memory or a store of the caller's. With PostgreSQL every request takes a connection
  // from this pool, and store_ (which migrated the schema) is the pool's first.
  std::function<std::unique_ptr<BackendStore>()> openReader_;
  bool pooledWrites_ = false;
  std::mutex readersMu_;
  std::condition_variable readerFree_;
  std::vector<std::unique_ptr<BackendStore>> idleReaders_;  // under readersMu_
  size_t openReaders_ = 0;                                  // lent or idle, under readersMu_
  size_t maxReaders_ = SIZE_MAX;

  RateLimiter creations_, loginsByAddress_, loginsByAccount_, friendRequests_;
};

}  // namespace srv
