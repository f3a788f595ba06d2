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
#include <string>
#include <vector>

#include "server/backend/backend_store.h"
#include "server/backend/sqlite_store.h"
#include "server/common/rate_limit.h"
#include "server/common/social_verifier.h"
#include "common/core/core.h"

namespace srv {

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

  json openSession(const std::string& account, bool created);
  json loginTo(const std::string& account);
  json userData(const json& body, const std::string& reader, const std::string& owner);
  std::vector<std::string> socialFriends(const std::string& account);
  int64_t now() const;

  // The store the current request runs on (the writer, or a reader lent to this thread).
  BackendStore& db();
  std::unique_ptr<BackendStore> takeReader();
  void returnReader(std::unique_ptr<BackendStore> reader);
  void dropReader();  // a reader that failed was closed
  // One request on a connection of the pool, read-only or (`write`) alone in a batch.
  json onPooledStore(const std::string& op, const json& body, const std::string& session, bool write);

  // Group commit: a writing request joins the queue; whichever waiting request finds no batch
  // running takes everything queued and runs it in one transaction on the writer, and each
  // request gets its reply once that transaction committed.
  struct PendingWrite;
  json writeInBatch(const std::string& op, const json& body, const std::string& session);
  void runBatch(const std::vector<PendingWrite*>& batch);

  BackendConfig config_;
  SocialVerifier* social_;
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
