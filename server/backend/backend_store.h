// What the backend core keeps, behind one small interface so that another database can take
// SQLite's place. Each call is atomic on its own. Not thread safe: one store serves one thread
// at a time (the core serialises writes; readers have stores of their own).
// Failures of the database itself are thrown as StoreError.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace srv {

struct StoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The database could not be reached, or it went away (or asked for the transaction to run
// again) before the transaction committed: nothing of it was kept, so the same requests may run
// again once the store reconnected. A store reconnects by itself at the start of its next
// transaction. When the connection is lost during a commit, whose outcome is then unknown, the
// store throws a plain StoreError instead.
struct StoreUnavailable : StoreError {
  using StoreError::StoreError;
};

struct StoredRecord {
  std::string value;
  bool isPublic = false;
  int64_t updated = 0;
};

struct StoredSession {
  std::string accountId;
  int64_t expires = 0;
};

enum class FriendAdd { Added, Existed, Full };

// One change of an account's coins. `id` is unique over the whole ledger: the same change
// asked for twice finds its entry and changes nothing.
struct LedgerEntry {
  std::string id;
  std::string accountId;
  std::string reason;   // "start", "bid", "prize", "refund", "purchase", "reward", "spin", ...
  int64_t amount = 0;   // added (negative: taken)
  int64_t balance = 0;  // the account's coins after it
  int64_t at = 0;       // seconds since the epoch
};

// A match's record as the referee wrote it, with the accounts that may read it.
struct StoredMatchRecord {
  std::string room;
  std::string matchId;
  std::vector<std::string> accounts;
  std::string record;  // a JSON object
  int64_t at = 0;
};

// A refereed match in play, kept as it goes so that its node, started again, can take it up:
// the referee's whole state, its server seed too. Only the server reads it (no request does).
struct StoredMatchInPlay {
  std::string matchId;
  std::string room;
  std::string state;  // a JSON object
  int64_t saved = 0;
};

class BackendStore {
 public:
  virtual ~BackendStore() = default;

  // Around the calls of one read-only request, so that they see one state of the data.
  virtual void beginRead() {}
  virtual void endRead() {}

  // Group commit: the writing requests that wait at one moment share one transaction, which
  // costs one commit instead of one each. Between beginBatch() and commitBatch() every request
  // runs between beginRequest() and endRequest(); one ended with keep = false is undone alone,
  // and nothing of the batch is kept until commitBatch() returned. A store that cannot do this
  // says so, and then each request commits on its own.
  virtual bool batches() const { return false; }
  virtual void beginBatch() {}
  virtual void commitBatch() {}
  virtual void rollbackBatch() {}
  virtual void beginRequest() {}
  virtual void endRequest(bool keep) { (void)keep; }
  // Whether several connections of this kind may write at the same moment (the database keeps
  // them apart): each writing request then runs alone in a batch on a connection of a pool,
  // side by side with others, instead of waiting for the one writer.
  virtual bool concurrentWriters() const { return false; }

  virtual bool accountExists(const std::string& accountId) = 0;
  virtual std::optional<std::string> accountByCustomId(const std::string& customId) = 0;
  virtual std::optional<std::string> accountBySocialId(const std::string& socialId) = 0;
  // Matches display names without regard to ASCII case.
  virtual std::optional<std::string> accountByDisplayName(const std::string& displayName) = 0;
  // The account whose display name has this key (srv::DisplayNameKey: names that look alike
  // share it). A store that keeps no keys answers nothing; one that does also refuses, in
  // setDisplayName, a name whose key another account's name has.
  virtual std::optional<std::string> accountByDisplayNameKey(const std::string& /*key*/) { return std::nullopt; }
  // A new account bound to a custom ID or a social ID (the other one empty).
  virtual void createAccount(const std::string& accountId, int64_t now, const std::string& customId,
                             const std::string& socialId) = 0;

  virtual std::optional<std::string> socialIdOf(const std::string& accountId) = 0;
  // Binds `socialId` to the account, taking it from any other account and replacing the
  // account's previous one.
  virtual void setSocialId(const std::string& accountId, const std::string& socialId) = 0;

  virtual std::string displayNameOf(const std::string& accountId) = 0;  // empty: none
  // False when another account has the name.
  virtual bool setDisplayName(const std::string& accountId, const std::string& displayName) = 0;

  // `keys` empty: every key.
  virtual std::map<std::string, StoredRecord> readData(const std::string& accountId, const std::vector<std::string>& keys,
                                                       bool publicOnly) = 0;
  // Writes every pair, or nothing when the account would then hold more than `maxKeys` keys.
  virtual bool writeData(const std::string& accountId, const std::map<std::string, std::string>& values, bool isPublic,
                         int64_t now, size_t maxKeys) = 0;

  // Friends added here, in order of adding.
  virtual std::vector<std::string> friendsOf(const std::string& accountId) = 0;
  virtual FriendAdd addFriend(const std::string& accountId, const std::string& friendId, int64_t now,
                              size_t maxFriends) = 0;
  virtual bool removeFriend(const std::string& accountId, const std::string& friendId) = 0;
  // Social network friends the account removed from its list.
  virtual std::set<std::string> hiddenFriends(const std::string& accountId) = 0;
  virtual void hideFriend(const std::string& accountId, const std::string& friendId) = 0;

  // Sessions by a digest of their ticket (the ticket itself is never stored).
  virtual void addSession(const std::string& ticketDigest, const StoredSession& session) = 0;
  virtual std::optional<StoredSession> session(const std::string& ticketDigest) = 0;
  virtual void removeExpiredSessions(int64_t now) = 0;
  // Holds the account until the transaction ends, so that a purse read and then changed is not
  // changed in between by another connection (the database's row lock). A store whose writes
  // are serialised anyway needs none.
  virtual void lockAccount(const std::string& /*accountId*/) {}

  // The ledger (server-owned coins). Entries are added inside the writing request's
  // transaction together with the new balance in the account's data.
  virtual std::optional<LedgerEntry> ledgerEntry(const std::string& id) = 0;
  virtual void addLedgerEntry(const LedgerEntry& entry) = 0;
  // The newest first, at most `limit`.
  virtual std::vector<LedgerEntry> ledgerOf(const std::string& accountId, size_t limit) = 0;
  // Entries of the account with this reason at or after `since`.
  virtual int64_t ledgerCount(const std::string& accountId, const std::string& reason, int64_t since) = 0;

  // Store receipts the backend credited: the account a transaction was credited to, if any.
  virtual std::optional<std::string> creditedReceipt(const std::string& transactionId) = 0;
  virtual void addCreditedReceipt(const std::string& transactionId, const std::string& accountId,
                                  const std::string& productId, int64_t at) = 0;
  // Reward notices of the ad network the backend paid: false when `noticeId` was paid before.
  virtual bool addRewardNotice(const std::string& noticeId, const std::string& accountId, int64_t amount, int64_t at) = 0;

  // Bids held for a match: its state ("held", "settled", "refunded"; none when no bids were
  // taken) and each account's bid.
  virtual std::optional<std::string> matchState(const std::string& matchId) = 0;
  virtual void setMatchState(const std::string& matchId, const std::string& state, int64_t at) = 0;
  virtual void addEscrow(const std::string& matchId, const std::string& accountId, int64_t amount) = 0;
  virtual std::vector<std::pair<std::string, int64_t>> escrowOf(const std::string& matchId) = 0;
  // The matches whose bids are still held and whose IDs begin with `prefix` (a node's).
  virtual std::vector<std::string> heldMatches(const std::string& prefix) = 0;

  // Match records: kept with their accounts; records older than `keepSince` go, then the
  // oldest beyond `maxRecords`.
  virtual void saveMatchRecord(const StoredMatchRecord& record, int64_t keepSince, size_t maxRecords) = 0;
  virtual std::optional<StoredMatchRecord> latestMatchRecord(const std::string& room) = 0;

  // Matches in play: one row each, replaced at every save, gone once the match ends.
  virtual void saveMatchInPlay(const StoredMatchInPlay& match) = 0;
  virtual void removeMatchInPlay(const std::string& matchId) = 0;
  // Those whose IDs begin with `prefix` (a node's), by ID.
  virtual std::vector<StoredMatchInPlay> matchesInPlay(const std::string& prefix) = 0;

  // Ends one session (a logout). A store without it cannot log out: the request then fails.
  virtual void removeSession(const std::string& /*ticketDigest*/) { throw StoreError("this store cannot end sessions"); }
};

}  // namespace srv
