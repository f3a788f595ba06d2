#include "server/backend/pg_store.h"

#include <libpq-fe.h>

#include <cstring>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "server/backend/sqlite_store.h"  // kBackendSchemaVersion
#include "server/common/names.h"

namespace srv {

namespace {

// Type identifiers of the parameters we send (from the server's catalogue; they never change).
constexpr Oid kBytea = 17, kInt8 = 20, kText = 25, kBool = 16;

// Display names are unique without regard to ASCII case, as in the SQLite store (NOCASE): only
// A-Z fold, whatever the database's locale would do with other letters.
#define NAME_KEY(x) "translate(" x ", 'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"

// Migrations by the version they lead to; migration i turns version i into version i + 1. The
// same tables as the SQLite store; values are bytes (a text column cannot hold a NUL, which
// a value may contain).
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  created BIGINT NOT NULL,
  display_name TEXT,
  social_id TEXT UNIQUE
);
CREATE UNIQUE INDEX accounts_by_display_name ON accounts ()sql" NAME_KEY("display_name") R"sql();
CREATE TABLE custom_ids (
  custom_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL UNIQUE REFERENCES accounts(id)
);
CREATE TABLE user_data (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  key TEXT NOT NULL,
  value BYTEA NOT NULL,
  public BOOLEAN NOT NULL,
  updated BIGINT NOT NULL,
  PRIMARY KEY (account_id, key)
);
CREATE TABLE friends (
  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  friend_id TEXT NOT NULL REFERENCES accounts(id),
  added BIGINT NOT NULL,
  UNIQUE (account_id, friend_id)
);
CREATE TABLE hidden_friends (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  friend_id TEXT NOT NULL REFERENCES accounts(id),
  PRIMARY KEY (account_id, friend_id)
);
CREATE TABLE sessions (
  digest TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  expires BIGINT NOT NULL
);
CREATE INDEX sessions_by_expiry ON sessions (expires);
)sql",
    // 2: each display name's key (srv::DisplayNameKey), so that names that look alike are one.
    R"sql(
ALTER TABLE accounts ADD COLUMN name_key TEXT;
CREATE UNIQUE INDEX accounts_by_name_key ON accounts (name_key);
)sql",
    // 3: coins on the server, as in the SQLite store (a purse that is no count of coins opens
    // at 0).
    R"sql(
CREATE TABLE ledger (
  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  reason TEXT NOT NULL,
  amount BIGINT NOT NULL,
  balance BIGINT NOT NULL CHECK (balance >= 0),
  at BIGINT NOT NULL
);
CREATE INDEX ledger_by_account ON ledger (account_id, seq);
CREATE TABLE credited_receipts (
  transaction_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  product_id TEXT NOT NULL,
  credited BIGINT NOT NULL
);
CREATE TABLE reward_notices (
  notice_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  amount BIGINT NOT NULL,
  paid BIGINT NOT NULL
);
CREATE TABLE match_stakes (
  match_id TEXT PRIMARY KEY,
  state TEXT NOT NULL,
  changed BIGINT NOT NULL
);
CREATE TABLE escrow (
  match_id TEXT NOT NULL REFERENCES match_stakes(match_id),
  account_id TEXT NOT NULL REFERENCES accounts(id),
  amount BIGINT NOT NULL,
  PRIMARY KEY (match_id, account_id)
);
CREATE TABLE match_records (
  seq BIGINT GENERATED ALWAYS AS IDENTITY PRIMARY KEY,
  room TEXT NOT NULL,
  match_id TEXT NOT NULL UNIQUE,
  record TEXT NOT NULL,
  saved BIGINT NOT NULL
);
CREATE INDEX match_records_by_room ON match_records (room, seq);
CREATE INDEX match_records_by_age ON match_records (saved);
CREATE TABLE match_record_accounts (
  seq BIGINT NOT NULL REFERENCES match_records(seq) ON DELETE CASCADE,
  account_id TEXT NOT NULL,
  PRIMARY KEY (seq, account_id)
);
UPDATE user_data SET value = convert_to('0', 'UTF8')
  WHERE key = 'Coins' AND encode(value, 'escape') !~ '^[0-9]{1,15}$';
UPDATE user_data SET value = convert_to(CAST(CAST(encode(value, 'escape') AS BIGINT) AS TEXT), 'UTF8') WHERE key = 'Coins';
INSERT INTO ledger (id, account_id, reason, amount, balance, at)
  SELECT 'start:' || account_id, account_id, 'start', CAST(encode(value, 'escape') AS BIGINT),
         CAST(encode(value, 'escape') AS BIGINT), updated
  FROM user_data WHERE key = 'Coins';
)sql",
    R"sql(
CREATE TABLE matches_in_play (
  match_id TEXT PRIMARY KEY,
  room TEXT NOT NULL,
  state TEXT NOT NULL,
  saved BIGINT NOT NULL
);
)sql",
};
static_assert(std::size(kMigrations) == kBackendSchemaVersion);

// Nodes that start together migrate one after the other (any number will do, as long as it is ours).
constexpr const char* kMigrationLock = "SELECT pg_advisory_xact_lock(7052411)";

// A unique index refused a row (SQLSTATE 23505).
struct UniqueViolation : StoreError {
  using StoreError::StoreError;
};

// One parameter, sent in binary form.
struct Param {
  Param(const std::string& text) : bytes(text), type(kText) {}  // NOLINT: parameters read as their values
  Param(int64_t n) : type(kInt8) {                               // NOLINT
    for (int i = 0; i < 8; ++i) own[i] = char(uint64_t(n) >> (56 - 8 * i));
    bytes = std::string_view(own, 8);
  }
  static Param boolean(bool b) {
    Param p(int64_t(0));
    p.own[0] = b ? 1 : 0;
    p.bytes = std::string_view(p.own, 1);
    p.type = kBool;
    return p;
  }
  static Param blob(const std::string& data) {
    Param p(data);
    p.type = kBytea;
    return p;
  }
  Param(const Param& o) : bytes(o.bytes), type(o.type) {
    std::memcpy(own, o.own, sizeof own);
    if (o.bytes.data() == o.own) bytes = std::string_view(own, o.bytes.size());
  }
  std::string_view bytes;
  Oid type;
  char own[8] = {};
};

// A result in binary form: texts and bytes as they are, numbers in network order.
class Result {
 public:
  explicit Result(PGresult* r) : r_(r) {}
  ~Result() { PQclear(r_); }
  Result(Result&& o) noexcept : r_(std::exchange(o.r_, nullptr)) {}
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  int rows() const { return PQntuples(r_); }
  bool isNull(int row, int col) const { return PQgetisnull(r_, row, col) != 0; }
  std::string text(int row, int col) const {
    return std::string(PQgetvalue(r_, row, col), size_t(PQgetlength(r_, row, col)));
  }
  int64_t integer(int row, int col) const {
    const auto* p = reinterpret_cast<const unsigned char*>(PQgetvalue(r_, row, col));
    uint64_t v = 0;
    for (int i = 0; i < PQgetlength(r_, row, col); ++i) v = (v << 8) | p[i];
    if (PQgetlength(r_, row, col) == 4) return int32_t(uint32_t(v));
    return int64_t(v);
  }
  bool boolean(int row, int col) const { return PQgetvalue(r_, row, col)[0] != 0; }
  int64_t affected() const {
    const char* n = PQcmdTuples(r_);
    return *n ? std::stoll(n) : 0;
  }
  std::string command() const { return PQcmdStatus(r_); }

 private:
  PGresult* r_;
};

class PostgresStore : public BackendStore {
 public:
  PostgresStore(const std::string& address, const PostgresStoreOptions& options)
      : address_(address) {
    // Our defaults go first: what the address itself says overrides them.
    const char* keys[] = {"connect_timeout", "application_name", "keepalives_idle", "keepalives_interval",
                          "keepalives_count", "dbname", nullptr};
    const char* values[] = {"5", "parvani-server", "10", "5", "3", address_.c_str(), nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw StoreUnavailable("cannot reach the backend database: out of memory");
    try {
      if (PQstatus(conn_) != CONNECTION_OK)
        throw StoreUnavailable("cannot reach the backend database " + RedactDatabaseAddress(address_) + ": " + lastError());
      setUpSession();
      if (options.migrate) migrate();
    } catch (...) {
      PQfinish(conn_);
      throw;
    }
  }
  ~PostgresStore() override { PQfinish(conn_); }

  void beginRead() override { begin("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY"); }
  void endRead() override { commit(); }

  bool batches() const override { return true; }
  bool concurrentWriters() const override { return true; }
  void beginBatch() override {
    begin("BEGIN");
    inBatch_ = true;
  }
  void commitBatch() override {
    commit();
    inBatch_ = false;
  }
  void rollbackBatch() override {
    inBatch_ = false;
    rollback();
  }
  void beginRequest() override { run("SAVEPOINT request", {}); }
  void endRequest(bool keep) override {
    if (!keep) run("ROLLBACK TO SAVEPOINT request", {});
    run("RELEASE SAVEPOINT request", {});
  }

  bool accountExists(const std::string& accountId) override {
    return run("SELECT 1 FROM accounts WHERE id = $1", {accountId}).rows() > 0;
  }
  std::optional<std::string> accountByCustomId(const std::string& customId) override {
    return oneText("SELECT account_id FROM custom_ids WHERE custom_id = $1", customId);
  }
  std::optional<std::string> accountBySocialId(const std::string& socialId) override {
    return oneText("SELECT id FROM accounts WHERE social_id = $1", socialId);
  }
  std::optional<std::string> accountByDisplayName(const std::string& displayName) override {
    return oneText("SELECT id FROM accounts WHERE " NAME_KEY("display_name") " = " NAME_KEY("$1::text"), displayName);
  }
  void createAccount(const std::string& accountId, int64_t now, const std::string& customId,
                     const std::string& socialId) override {
    Transaction t(*this);
    try {
      run("INSERT INTO accounts (id, created, social_id) VALUES ($1, $2, NULLIF($3, ''))", {accountId, now, socialId});
      if (!customId.empty()) run("INSERT INTO custom_ids (custom_id, account_id) VALUES ($1, $2)", {customId, accountId});
    } catch (const UniqueViolation& e) {
      // The same custom or social ID was given an account on another connection at the same
      // moment: run again, the request then finds that account.
      throw StoreUnavailable(e.what());
    }
    t.commit();
  }

  std::optional<std::string> socialIdOf(const std::string& accountId) override {
    return oneText("SELECT social_id FROM accounts WHERE id = $1", accountId);
  }
  void setSocialId(const std::string& accountId, const std::string& socialId) override {
    Transaction t(*this);
    run("UPDATE accounts SET social_id = NULL WHERE social_id = $1 AND id <> $2", {socialId, accountId});
    run("UPDATE accounts SET social_id = $1 WHERE id = $2", {socialId, accountId});
    t.commit();
  }

  std::string displayNameOf(const std::string& accountId) override {
    return oneText("SELECT display_name FROM accounts WHERE id = $1", accountId).value_or("");
  }
  std::optional<std::string> accountByDisplayNameKey(const std::string& key) override {
    return oneText("SELECT id FROM accounts WHERE name_key = $1", key);
  }
  bool setDisplayName(const std::string& accountId, const std::string& displayName) override {
    const std::string key = DisplayNameKey(displayName);
    if (run("SELECT 1 FROM accounts WHERE (" NAME_KEY("display_name") " = " NAME_KEY("$1::text") " OR name_key = $2) AND id <> $3",
            {displayName, key, accountId})
            .rows() > 0)
      return false;
    // Another node may take the name between the look and the write: the indexes then say no.
    Transaction t(*this);
    try {
      run("UPDATE accounts SET display_name = $1, name_key = $2 WHERE id = $3", {displayName, key, accountId});
    } catch (const UniqueViolation&) {
      return false;
    }
    t.commit();
    return true;
  }

  std::map<std::string, StoredRecord> readData(const std::string& accountId, const std::vector<std::string>& keys,
                                               bool publicOnly) override {
    std::map<std::string, StoredRecord> out;
    auto take = [&](const Result& r) {
      for (int i = 0; i < r.rows(); ++i) out[r.text(i, 0)] = StoredRecord{r.text(i, 1), r.boolean(i, 2), r.integer(i, 3)};
    };
    if (keys.empty()) {
      take(run("SELECT key, value, public, updated FROM user_data WHERE account_id = $1 AND (public OR NOT $2)",
               {accountId, Param::boolean(publicOnly)}));
      return out;
    }
    for (const auto& key : keys)
      take(run("SELECT key, value, public, updated FROM user_data WHERE account_id = $1 AND key = $2 AND (public OR NOT $3)",
               {accountId, key, Param::boolean(publicOnly)}));
    return out;
  }

  bool writeData(const std::string& accountId, const std::map<std::string, std::string>& values, bool isPublic,
                 int64_t now, size_t maxKeys) override {
    Transaction t(*this);
    for (const auto& [key, value] : values)
      run("INSERT INTO user_data (account_id, key, value, public, updated) VALUES ($1, $2, $3, $4, $5) "
          "ON CONFLICT (account_id, key) DO UPDATE SET value = excluded.value, public = excluded.public, "
          "updated = excluded.updated",
          {accountId, key, Param::blob(value), Param::boolean(isPublic), now});
    auto count = run("SELECT COUNT(*) FROM user_data WHERE account_id = $1", {accountId});
    if (size_t(count.integer(0, 0)) > maxKeys) return false;  // the transaction rolls back
    t.commit();
    return true;
  }

  std::vector<std::string> friendsOf(const std::string& accountId) override {
    auto r = run("SELECT friend_id FROM friends WHERE account_id = $1 ORDER BY seq", {accountId});
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  }
  FriendAdd addFriend(const std::string& accountId, const std::string& friendId, int64_t now,
                      size_t maxFriends) override {
    Transaction t(*this);
    run("DELETE FROM hidden_friends WHERE account_id = $1 AND friend_id = $2", {accountId, friendId});
    if (run("SELECT 1 FROM friends WHERE account_id = $1 AND friend_id = $2", {accountId, friendId}).rows() > 0) {
      t.commit();
      return FriendAdd::Existed;
    }
    if (size_t(run("SELECT COUNT(*) FROM friends WHERE account_id = $1", {accountId}).integer(0, 0)) >= maxFriends)
      return FriendAdd::Full;
    // The same pair added at the same moment on another node is there already, not an error.
    auto added = run("INSERT INTO friends (account_id, friend_id, added) VALUES ($1, $2, $3) ON CONFLICT DO NOTHING",
                     {accountId, friendId, now});
    t.commit();
    return added.affected() > 0 ? FriendAdd::Added : FriendAdd::Existed;
  }
  bool removeFriend(const std::string& accountId, const std::string& friendId) override {
    return run("DELETE FROM friends WHERE account_id = $1 AND friend_id = $2", {accountId, friendId}).affected() > 0;
  }
  std::set<std::string> hiddenFriends(const std::string& accountId) override {
    auto r = run("SELECT friend_id FROM hidden_friends WHERE account_id = $1", {accountId});
    std::set<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.insert(r.text(i, 0));
    return out;
  }
  void hideFriend(const std::string& accountId, const std::string& friendId) override {
    run("INSERT INTO hidden_friends (account_id, friend_id) VALUES ($1, $2) ON CONFLICT DO NOTHING", {accountId, friendId});
  }

  void addSession(const std::string& ticketDigest, const StoredSession& session) override {
    run("INSERT INTO sessions (digest, account_id, expires) VALUES ($1, $2, $3)",
        {ticketDigest, session.accountId, session.expires});
  }
  void removeSession(const std::string& ticketDigest) override {
    run("DELETE FROM sessions WHERE digest = $1", {ticketDigest});
  }
  std::optional<StoredSession> session(const std::string& ticketDigest) override {
    auto r = run("SELECT account_id, expires FROM sessions WHERE digest = $1", {ticketDigest});
    if (r.rows() == 0) return std::nullopt;
    return StoredSession{r.text(0, 0), r.integer(0, 1)};
  }
  void removeExpiredSessions(int64_t now) override { run("DELETE FROM sessions WHERE expires <= $1", {now}); }

  void lockAccount(const std::string& accountId) override {
    run("SELECT 1 FROM accounts WHERE id = $1 FOR UPDATE", {accountId});
  }

  std::optional<LedgerEntry> ledgerEntry(const std::string& id) override {
    auto r = run("SELECT id, account_id, reason, amount, balance, at FROM ledger WHERE id = $1", {id});
    if (r.rows() == 0) return std::nullopt;
    return entryOf(r, 0);
  }
  void addLedgerEntry(const LedgerEntry& e) override {
    run("INSERT INTO ledger (id, account_id, reason, amount, balance, at) VALUES ($1, $2, $3, $4, $5, $6)",
        {e.id, e.accountId, e.reason, e.amount, e.balance, e.at});
  }
  std::vector<LedgerEntry> ledgerOf(const std::string& accountId, size_t limit) override {
    auto r = run("SELECT id, account_id, reason, amount, balance, at FROM ledger WHERE account_id = $1 "
                 "ORDER BY seq DESC LIMIT $2",
                 {accountId, int64_t(limit)});
    std::vector<LedgerEntry> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(entryOf(r, i));
    return out;
  }
  int64_t ledgerCount(const std::string& accountId, const std::string& reason, int64_t since) override {
    return run("SELECT COUNT(*) FROM ledger WHERE account_id = $1 AND reason = $2 AND at >= $3", {accountId, reason, since})
        .integer(0, 0);
  }

  std::optional<std::string> creditedReceipt(const std::string& transactionId) override {
    return oneText("SELECT account_id FROM credited_receipts WHERE transaction_id = $1", transactionId);
  }
  void addCreditedReceipt(const std::string& transactionId, const std::string& accountId, const std::string& productId,
                          int64_t at) override {
    run("INSERT INTO credited_receipts (transaction_id, account_id, product_id, credited) VALUES ($1, $2, $3, $4)",
        {transactionId, accountId, productId, at});
  }
  bool addRewardNotice(const std::string& noticeId, const std::string& accountId, int64_t amount, int64_t at) override {
    return run("INSERT INTO reward_notices (notice_id, account_id, amount, paid) VALUES ($1, $2, $3, $4) ON CONFLICT DO NOTHING",
               {noticeId, accountId, amount, at})
               .affected() > 0;
  }

  std::optional<std::string> matchState(const std::string& matchId) override {
    return oneText("SELECT state FROM match_stakes WHERE match_id = $1", matchId);
  }
  void setMatchState(const std::string& matchId, const std::string& state, int64_t at) override {
    run("INSERT INTO match_stakes (match_id, state, changed) VALUES ($1, $2, $3) "
        "ON CONFLICT (match_id) DO UPDATE SET state = excluded.state, changed = excluded.changed",
        {matchId, state, at});
  }
  void addEscrow(const std::string& matchId, const std::string& accountId, int64_t amount) override {
    run("INSERT INTO escrow (match_id, account_id, amount) VALUES ($1, $2, $3)", {matchId, accountId, amount});
  }
  std::vector<std::string> heldMatches(const std::string& prefix) override {
    auto r = run("SELECT match_id FROM match_stakes WHERE state = 'held' AND left(match_id, length($1)) = $1 "
                 "ORDER BY match_id",
                 {prefix});
    std::vector<std::string> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back(r.text(i, 0));
    return out;
  }
  std::vector<std::pair<std::string, int64_t>> escrowOf(const std::string& matchId) override {
    auto r = run("SELECT account_id, amount FROM escrow WHERE match_id = $1 ORDER BY account_id", {matchId});
    std::vector<std::pair<std::string, int64_t>> out;
    for (int i = 0; i < r.rows(); ++i) out.emplace_back(r.text(i, 0), r.integer(i, 1));
    return out;
  }

  void saveMatchRecord(const StoredMatchRecord& rec, int64_t keepSince, size_t maxRecords) override {
    Transaction t(*this);
    run("DELETE FROM match_records WHERE saved < $1", {keepSince});
    auto added = run("INSERT INTO match_records (room, match_id, record, saved) VALUES ($1, $2, $3, $4) "
                     "ON CONFLICT (match_id) DO NOTHING RETURNING seq",
                     {rec.room, rec.matchId, rec.record, rec.at});
    if (added.rows() > 0) {
      int64_t seq = added.integer(0, 0);
      for (const auto& a : rec.accounts)
        run("INSERT INTO match_record_accounts (seq, account_id) VALUES ($1, $2) ON CONFLICT DO NOTHING", {seq, a});
    }
    run("DELETE FROM match_records WHERE seq <= (SELECT seq FROM match_records ORDER BY seq DESC LIMIT 1 OFFSET $1)",
        {int64_t(maxRecords)});
    t.commit();
  }
  std::optional<StoredMatchRecord> latestMatchRecord(const std::string& room) override {
    auto r = run("SELECT seq, match_id, record, saved FROM match_records WHERE room = $1 ORDER BY seq DESC LIMIT 1", {room});
    if (r.rows() == 0) return std::nullopt;
    StoredMatchRecord out{room, r.text(0, 1), {}, r.text(0, 2), r.integer(0, 3)};
    auto who = run("SELECT account_id FROM match_record_accounts WHERE seq = $1 ORDER BY account_id", {r.integer(0, 0)});
    for (int i = 0; i < who.rows(); ++i) out.accounts.push_back(who.text(i, 0));
    return out;
  }

  void saveMatchInPlay(const StoredMatchInPlay& m) override {
    run("INSERT INTO matches_in_play (match_id, room, state, saved) VALUES ($1, $2, $3, $4) "
        "ON CONFLICT (match_id) DO UPDATE SET state = excluded.state, saved = excluded.saved",
        {m.matchId, m.room, m.state, m.saved});
  }
  void removeMatchInPlay(const std::string& matchId) override {
    run("DELETE FROM matches_in_play WHERE match_id = $1", {matchId});
  }
  std::vector<StoredMatchInPlay> matchesInPlay(const std::string& prefix) override {
    auto r = run("SELECT match_id, room, state, saved FROM matches_in_play WHERE left(match_id, length($1)) = $1 "
                 "ORDER BY match_id",
                 {prefix});
    std::vector<StoredMatchInPlay> out;
    for (int i = 0; i < r.rows(); ++i) out.push_back({r.text(i, 0), r.text(i, 1), r.text(i, 2), r.integer(i, 3)});
    return out;
  }

 private:
  // Rolls back unless committed. Inside a batch (or another transaction) it is a savepoint,
  // which the enclosing transaction commits later.
  class Transaction {
   public:
    explicit Transaction(PostgresStore& s) : s_(s), nested_(s.inTransaction_) {
      if (nested_)
        s_.run("SAVEPOINT step", {});
      else
        s_.begin("BEGIN");
    }
    ~Transaction() {
      if (done_) return;
      if (nested_)
        s_.quiet("ROLLBACK TO SAVEPOINT step; RELEASE SAVEPOINT step");
      else
        s_.rollback();
    }
    void commit() {
      if (nested_)
        s_.run("RELEASE SAVEPOINT step", {});
      else
        s_.commit();
      done_ = true;
    }

   private:
    PostgresStore& s_;
    bool nested_;
    bool done_ = false;
  };

  std::string lastError() const {
    std::string e = PQerrorMessage(conn_);
    while (!e.empty() && (e.back() == '\n' || e.back() == ' ')) e.pop_back();
    return e;
  }

  void setUpSession() {
    PQsetNoticeProcessor(conn_, [](void*, const char*) {}, nullptr);  // notices are no errors
    if (PQsetClientEncoding(conn_, "UTF8") != 0) failConnection();
    // Acknowledged means on the database's disk, whatever the server's own default says.
    quietOrThrow("SET synchronous_commit = on");
  }

  // A connection that was lost is made again, but only between transactions: inside one, the
  // transaction is gone with it and the caller must start over.
  void ensureConnected() {
    if (!broken_ && PQstatus(conn_) == CONNECTION_OK) return;
    if (inTransaction_) throw StoreUnavailable("the connection to the backend database was lost");
    PQreset(conn_);
    if (PQstatus(conn_) != CONNECTION_OK)
      throw StoreUnavailable("cannot reach the backend database " + RedactDatabaseAddress(address_) + ": " + lastError());
    prepared_.clear();
    broken_ = false;
    setUpSession();
  }

  void begin(const char* sql) {
    if (!inTransaction_) ensureConnected();
    run(sql, {});
    inTransaction_ = true;
  }
  void commit() {
    // However COMMIT goes, the transaction is over afterwards.
    struct Over {
      bool& flag;
      ~Over() { flag = false; }
    } over{inTransaction_};
    if (broken_ || PQstatus(conn_) != CONNECTION_OK) {
      broken_ = true;
      throw StoreUnavailable("the connection to the backend database was lost");
    }
    std::optional<Result> r;
    try {
      r.emplace(run("COMMIT", {}));
    } catch (const StoreUnavailable&) {
      if (broken_) throw StoreError("the connection to the backend database was lost during a commit: its outcome is unknown");
      throw;
    }
    // A transaction that went wrong answers COMMIT by rolling back, without an error.
    if (r->command() != "COMMIT") throw StoreError("database: the transaction was rolled back");
  }
  void rollback() {
    if (inTransaction_ && !broken_) quiet("ROLLBACK");
    inTransaction_ = false;
  }

  // Runs a statement without parameters and without caring how it went (clean-ups); a lost
  // connection is remembered.
  void quiet(const char* sql) {
    PQclear(PQexec(conn_, sql));
    if (PQstatus(conn_) != CONNECTION_OK) broken_ = true;
  }
  void quietOrThrow(const char* sql) {
    PGresult* r = PQexec(conn_, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK && PQresultStatus(r) != PGRES_TUPLES_OK) fail(r);
    PQclear(r);
  }

  [[noreturn]] void failConnection() {
    broken_ = true;
    throw StoreUnavailable("database: " + lastError());
  }

  [[noreturn]] void fail(PGresult* r) {
    const char* field = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    std::string state = field ? field : "";
    std::string why = r && *PQresultErrorMessage(r) ? PQresultErrorMessage(r) : lastError();
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    PQclear(r);
    // Connection exceptions, and the server shutting down or still starting up.
    bool lost = PQstatus(conn_) != CONNECTION_OK || state.rfind("08", 0) == 0 || state == "57P01" ||
                state == "57P02" || state == "57P03";
    if (lost) broken_ = true;
    // Besides, a transaction the server chose to end for a conflict may simply run again.
    if (lost || state == "40001" || state == "40P01") throw StoreUnavailable("database: " + why);
    if (state == "23505") throw UniqueViolation("database: " + why);
    throw StoreError("database: " + why);
  }

  // Runs one statement, prepared once per connection (by its text) and kept.
  Result run(const char* sql, std::initializer_list<Param> params) {
    if (!inTransaction_) ensureConnected();
    if (broken_) throw StoreUnavailable("the connection to the backend database was lost");
    constexpr size_t kMaxParams = 8;
    Oid types[kMaxParams];
    const char* values[kMaxParams];
    int lengths[kMaxParams], formats[kMaxParams];
    size_t n = 0;
    for (const auto& p : params) {
      types[n] = p.type;
      values[n] = p.bytes.data();
      lengths[n] = int(p.bytes.size());
      formats[n] = 1;
      ++n;
    }
    auto [it, fresh] = prepared_.try_emplace(sql);
    if (fresh) {
      it->second = "s" + std::to_string(prepared_.size());
      PGresult* r = PQprepare(conn_, it->second.c_str(), sql, int(n), types);
      if (PQresultStatus(r) != PGRES_COMMAND_OK) {
        prepared_.erase(it);
        fail(r);
      }
      PQclear(r);
    }
    PGresult* r = PQexecPrepared(conn_, it->second.c_str(), int(n), values, lengths, formats, 1);
    auto status = PQresultStatus(r);
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK) fail(r);
    return Result(r);
  }

  static LedgerEntry entryOf(const Result& r, int i) {
    return LedgerEntry{r.text(i, 0), r.text(i, 1), r.text(i, 2), r.integer(i, 3), r.integer(i, 4), r.integer(i, 5)};
  }

  std::optional<std::string> oneText(const char* sql, const std::string& arg) {
    auto r = run(sql, {arg});
    if (r.rows() == 0 || r.isNull(0, 0)) return std::nullopt;
    return r.text(0, 0);
  }

  // Keys for the names of a database from before version 2. Of names that look alike the first
  // (oldest account) keeps the key; the others keep their names, unkeyed, until they change them.
  void fillNameKeys() {
    auto named = run("SELECT id, display_name FROM accounts WHERE display_name IS NOT NULL ORDER BY created, id", {});
    std::set<std::string> keys;
    for (int i = 0; i < named.rows(); ++i) {
      const std::string key = DisplayNameKey(named.text(i, 1));
      if (!keys.insert(key).second) continue;
      run("UPDATE accounts SET name_key = $1 WHERE id = $2", {key, named.text(i, 0)});
    }
  }

  void migrate() {
    Transaction t(*this);
    run(kMigrationLock, {});
    quietOrThrow("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    auto r = run("SELECT version FROM schema_version", {});
    int64_t version = r.rows() > 0 ? r.integer(0, 0) : 0;
    if (version > kBackendSchemaVersion)
      throw StoreError("the backend database has schema version " + std::to_string(version) +
                       ", newer than this program's " + std::to_string(kBackendSchemaVersion));
    if (version == kBackendSchemaVersion) return;
    for (int64_t v = version; v < kBackendSchemaVersion; ++v) quietOrThrow(kMigrations[v]);
    if (version < 2) fillNameKeys();
    run("DELETE FROM schema_version", {});
    run("INSERT INTO schema_version (version) VALUES ($1::bigint)", {int64_t(kBackendSchemaVersion)});
    t.commit();
  }

  std::string address_;
  PGconn* conn_ = nullptr;
  bool broken_ = false;         // the connection was lost; made again before the next transaction
  bool inTransaction_ = false;  // between BEGIN and COMMIT or ROLLBACK
  bool inBatch_ = false;
  std::unordered_map<std::string_view, std::string> prepared_;  // SQL literal -> statement name
};

}  // namespace

bool IsPostgresAddress(const std::string& database) {
  return database.rfind("postgresql://", 0) == 0 || database.rfind("postgres://", 0) == 0;
}

std::string RedactDatabaseAddress(const std::string& database) {
  if (!IsPostgresAddress(database)) return database;
  // scheme://[user[:password]@]host...: the password ends at the last '@' of the authority.
  size_t start = database.find("://") + 3;
  size_t end = database.find_first_of("/?", start);
  std::string authority = database.substr(start, end == std::string::npos ? std::string::npos : end - start);
  size_t at = authority.rfind('@');
  std::string out = database;
  if (at != std::string::npos) {
    size_t colon = authority.find(':');
    if (colon != std::string::npos && colon < at) out.replace(start + colon + 1, at - colon - 1, "***");
  }
  // A password may also come as a parameter.
  for (size_t p = out.find("password="); p != std::string::npos; p = out.find("password=", p + 1)) {
    if (p > 0 && out[p - 1] != '?' && out[p - 1] != '&') continue;
    size_t v = p + 9, e = out.find('&', v);
    out.replace(v, (e == std::string::npos ? out.size() : e) - v, "***");
  }
  return out;
}

std::unique_ptr<BackendStore> OpenPostgresBackendStore(const std::string& address, PostgresStoreOptions options) {
  return std::make_unique<PostgresStore>(address, options);
}

}  // namespace srv
