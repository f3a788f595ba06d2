// The social network: its own accounts with names, pictures and friends; login as one of them
// with read permissions, answered with a signed access token that expires; graph queries for the
// profile and the friends; profile pictures by address; app requests and link shares (recorded).
// It is also the backend's SocialVerifier. Operations, the accounts file and the limits are in
// README.md. Thread safe: request handlers may run on several threads.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "server/common/rate_limit.h"
#include "server/common/social_verifier.h"
#include "common/core/core.h"

namespace srv {

struct SocialAccount {
  std::string id;  // the network's user ID
  std::string name;
  std::vector<std::string> friends;  // user IDs; friendship goes both ways
  std::string passwordHash;          // empty: no password (demo accounts); see HashSocialPassword
};

struct SocialConfig {
  // Prefix of picture addresses ("http://host:port"); empty: addresses are "/pictures/<id>.png".
  std::string pictureBaseUrl;
  // A JSON file of further accounts, loaded at start (README.md); empty: none.
  std::string accountsFile;
  bool demoAccounts = true;  // the built-in demo accounts (no passwords)
  // Signs access tokens; tokens stay valid across restarts only with the same secret. Empty: a
  // random secret for this process.
  std::string tokenSecret;
  int64_t tokenTtlSeconds = 7 * 24 * 3600;
  std::function<int64_t()> now;  // seconds since the epoch; UnixNow when empty

  size_t maxQueryBytes = 2048;
  size_t maxAppRequestRecipients = 50;
  size_t maxMessageBytes = 1000;  // app request messages, share descriptions
  size_t maxTitleBytes = 300;
  size_t maxUrlBytes = 2048;
  int maxFriendsLimit = 5000;     // largest "limit" of a friends query
  int maxPictureSize = 1024;      // pixels, each side
  size_t maxKeptShares = 1000;    // the newest link shares are kept, older ones dropped
  size_t maxKeptAppRequests = 1000;
  // Logged-out tokens remembered one by one until they expire. Past this many, a logout ends
  // every token of that account issued until then (it never lets a logged-out token back in).
  size_t maxRevokedTokens = 100000;

  // How often one client may log in (off by default: the server's settings turn them on).
  RateLimit loginsPerAddress;
  RateLimit loginsPerAccount;
  // A wrong password makes the next try at that account from that address wait: 1 s, then twice
  // as long after each further failure, at most this long (0: no waiting). Tries at the account
  // from any address wait too, at most kAccountBackoffSeconds, so that a spread attack is slowed
  // and still nobody can lock the owner out for long. The right password forgets both.
  double passwordBackoffSeconds = 0;
};

inline constexpr double kAccountBackoffSeconds = 60;

// "pbkdf2-sha256$<iterations>$<salt hex>$<key hex>" for the accounts file.
std::string HashSocialPassword(const std::string& password, int iterations = 100000);
bool CheckSocialPassword(const std::string& password, const std::string& hash);

class SocialCore : public RequestCore, public SocialVerifier {
 public:
  explicit SocialCore(SocialConfig config = {});

  json handle(const std::string& op, const json& body, const std::string& session) override;
  json handleFrom(const std::string& op, const json& body, const std::string& session,
                  const RequestContext& context) override;

  std::optional<SocialIdentity> checkAccessToken(const std::string& accessToken) override;
  std::vector<std::string> friendsOf(const std::string& socialUserId) override;
  bool appRequestSent(const std::string& requestId, const std::string& fromUserId, const std::string& toUserId) override;

  // PNG bytes of a picture address from a graph answer (with or without the base prefix).
  std::optional<std::vector<uint8_t>> picturePNG(const std::string& address);

  // Adds accounts; all or nothing. Returns an error text, empty on success.
  std::string addAccounts(const std::vector<SocialAccount>& accounts);
  std::string loadAccountsFile(const std::string& path);
  // Why the configured accounts file was not loaded (empty when it was, or when none is set).
  const std::string& loadError() const { return loadError_; }
  static std::vector<SocialAccount> DemoAccounts();

  struct AppRequestRecord {
    std::string id, from, message, title;
    std::vector<std::string> to;
    int64_t time = 0;
  };
  struct ShareRecord {
    std::string id, from, url, title, description, picture;
    int64_t time = 0;
  };
  std::vector<AppRequestRecord> appRequests() const;
  std::vector<ShareRecord> shares() const;
  std::vector<std::string> accountIds() const;
  // Logged-out tokens held one by one (for checking the bound).
  size_t revokedTokenCount() const;

 private:
  struct Account {
    SocialAccount data;
    std::vector<std::string> friends;  // both directions, in order of adding
  };
  struct TokenInfo {
    std::string userId;
    std::vector<std::string> permissions;
    int64_t expires = 0;
  };

  json opInit(const std::string& session);
  json opLogin(const json& body, const std::string& address);
  json opLogout(const std::string& session);
  json opGraph(const json& body, const std::string& session);
  json opShareLink(const json& body, const std::string& session);
  json opAppRequest(const json& body, const std::string& session);

  std::string issueToken(const std::string& userId, const std::vector<std::string>& permissions, int64_t expires);
  // The token's facts when it is genuine, unexpired, not revoked and its account exists.
  std::optional<TokenInfo> readToken(const std::string& token) const;
  json userObject(const Account& a, const std::string& fields, json& error) const;
  std::string pictureUrl(const std::string& id, int width, int height) const;
  std::string addAccountsLocked(const std::vector<SocialAccount>& accounts);
  int64_t now() const;

  SocialConfig config_;
  std::string secret_;
  mutable std::mutex mu_;
  std::map<std::string, Account> accounts_;
  std::vector<std::string> order_;       // account IDs in order of adding; the first is the default login
  std::set<std::string> appUsers_;       // accounts that logged in to the game (not invitable)
  std::map<std::string, int64_t> revoked_;  // signatures of logged-out tokens -> their expiry
  std::map<std::string, int64_t> loggedOutUntil_;  // account -> tokens expiring by then are void
  std::deque<AppRequestRecord> appRequests_;
  std::deque<ShareRecord> shares_;
  std::map<std::string, std::vector<uint8_t>> pictureCache_;
  std::string loadError_;
  RateLimiter loginsByAddress_, loginsByAccount_;
  Backoff passwordsFromAddress_;  // by account and address
  Backoff passwordsByAccount_;
};

}  // namespace srv
