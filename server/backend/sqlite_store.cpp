#include "server/backend/sqlite_store.h"

#include "server/common/names.h"

#include <sqlite3.h>

#include <string_view>
#include <unordered_map>
#include <utility>

namespace srv {

namespace {

// Migrations by the version they lead to; migration i turns version i into version i + 1.
const char* const kMigrations[] = {
    R"sql(
CREATE TABLE accounts (
  id TEXT PRIMARY KEY,
  created INTEGER NOT NULL,
  display_name TEXT COLLATE NOCASE UNIQUE,
  social_id TEXT UNIQUE
);
CREATE TABLE custom_ids (
  custom_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL UNIQUE REFERENCES accounts(id)
);
CREATE TABLE user_data (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  key TEXT NOT NULL,
  value TEXT NOT NULL,
  public INTEGER NOT NULL,
  updated INTEGER NOT NULL,
  PRIMARY KEY (account_id, key)
) WITHOUT ROWID;
CREATE TABLE friends (
  seq INTEGER PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  friend_id TEXT NOT NULL REFERENCES accounts(id),
  added INTEGER NOT NULL,
  UNIQUE (account_id, friend_id)
);
CREATE TABLE hidden_friends (
  account_id TEXT NOT NULL REFERENCES accounts(id),
  friend_id TEXT NOT NULL REFERENCES accounts(id),
  PRIMARY KEY (account_id, friend_id)
) WITHOUT ROWID;
CREATE TABLE sessions (
  digest TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  expires INTEGER NOT NULL
);
CREATE INDEX sessions_by_expiry ON sessions (expires);
)sql",
    // 2: display names keyed by their look (server/common/names.h); the keys of names already
    // there are filled in by the program after this.
    R"sql(
ALTER TABLE accounts ADD COLUMN name_key TEXT;
CREATE UNIQUE INDEX accounts_by_name_key ON accounts (name_key);
)sql",
    // 3: coins on the server: the ledger (every account's coins so far as its opening entry;
    // a purse that is no count of coins opens at 0), credited store receipts, paid reward
    // notices, the bids held for matches and the matches' records.
    R"sql(
CREATE TABLE ledger (
  seq INTEGER PRIMARY KEY,
  id TEXT NOT NULL UNIQUE,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  reason TEXT NOT NULL,
  amount INTEGER NOT NULL,
  balance INTEGER NOT NULL CHECK (balance >= 0),
  at INTEGER NOT NULL
);
CREATE INDEX ledger_by_account ON ledger (account_id, seq);
CREATE TABLE credited_receipts (
  transaction_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  product_id TEXT NOT NULL,
  credited INTEGER NOT NULL
);
CREATE TABLE reward_notices (
  notice_id TEXT PRIMARY KEY,
  account_id TEXT NOT NULL REFERENCES accounts(id),
  amount INTEGER NOT NULL,
  paid INTEGER NOT NULL
);
CREATE TABLE match_stakes (
  match_id TEXT PRIMARY KEY,
  state TEXT NOT NULL,
  changed INTEGER NOT NULL
);
CREATE TABLE escrow (
  match_id TEXT NOT NULL REFERENCES match_stakes(match_id),
  account_id TEXT NOT NULL REFERENCES accounts(id),
  amount INTEGER NOT NULL,
  PRIMARY KEY (match_id, account_id)
) WITHOUT ROWID;
CREATE TABLE match_records (
  seq INTEGER PRIMARY KEY,
  room TEXT NOT NULL,
  match_id TEXT NOT NULL UNIQUE,
  record TEXT NOT NULL,
  saved INTEGER NOT NULL
);
CREATE INDEX match_records_by_room ON match_records (room, seq);
CREATE INDEX match_records_by_age ON match_records (saved);
CREATE TABLE match_record_accounts (
  seq INTEGER NOT NULL REFERENCES match_records(seq) ON DELETE CASCADE,
  account_id TEXT NOT NULL,
  PRIMARY KEY (seq, account_id)
) WITHOUT ROWID;
UPDATE user_data SET value = '0'
  WHERE key = 'Coins' AND NOT (value <> '' AND length(value) <= 15 AND value NOT GLOB '*[^0-9]*');
UPDATE user_data SET value = CAST(CAST(value AS INTEGER) AS TEXT) WHERE key = 'Coins';
INSERT INTO ledger (id, account_id, reason, amount, balance, at)
  SELECT 'start:' || account_id, account_id, 'start', CAST(value AS INTEGER), CAST(value AS INTEGER), updated
  FROM user_data WHERE key = 'Coins';
)sql",
    R"sql(
CREATE TABLE matches_in_play (
  match_id TEXT PRIMARY KEY,
  room TEXT NOT NULL,
  state TEXT NOT NULL,
  saved INTEGER NOT NULL
);
)sql",
};
static_assert(std::size(kMigrations) == kBackendSchemaVersion);

// Statements are prepared once per connection and kept: preparing is a good part of a short
// request's cost. A Statement borrows the connection's copy and resets it when done, so no read
// is left open inside a transaction.
class StatementCache {
 public:
  explicit StatementCache(sqlite3* db) : db_(db) {}
  // Runs while the connection is still open, since sqlite3_close refuses to close one that has
  // unfinalized statements.
  ~StatementCache() {
    for (auto& [sql, e] : entries_) sqlite3_finalize(e.stmt);
  }
  StatementCache(const StatementCache&) = delete;
  StatementCache& operator=(const StatementCache&) = delete;

  // `busy` is set from take() until the borrowing Statement is destroyed, so two live Statements
  // never step the same sqlite3_stmt.
  struct Entry {
    sqlite3_stmt* stmt = nullptr;
    bool busy = false;
  };
  // The cached statement for `sql`; a fresh one (owned by the caller) when the cached one is in use.
  Entry* take(const char* sql, sqlite3_stmt*& own) {
    // Lookup compares the SQL text, so methods that spell a query identically share one entry. The
    // map keeps its elements in place when it rehashes, so an Entry pointer handed out earlier
    // stays valid while new queries are added.
    auto [it, fresh] = entries_.try_emplace(sql);
    Entry& e = it->second;
    if (fresh && sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &e.stmt, nullptr) != SQLITE_OK) {
      // Without this a failed prepare would leave an entry with a null statement, and later calls
      // would take it for a usable one.
      entries_.erase(it);
      return nullptr;
    }
    if (!e.busy) {
      e.busy = true;
      return &e;
    }
    // Reached when the same SQL is already in use further up the scope. The extra statement goes
    // out through `own`, and the null return tells the caller to finalize it; if preparing fails,
    // `own` stays null too.
    if (sqlite3_prepare_v2(db_, sql, -1, &own, nullptr) != SQLITE_OK) return nullptr;
    return nullptr;
  }

 private:
  sqlite3* db_;
  std::unordered_map<std::string_view, Entry> entries_;  // keys are the SQL literals themselves
};

// Either borrows a cache entry (entry_ set) or owns a statement (own_ set); stmt_ points at
// whichever applies. Parameters count from 1 and columns from 0, as in SQLite. bind() returns the
// object so that calls can be chained up to run(), step(), exists() or scalar().
class Statement {
 public:
  Statement(sqlite3* db, StatementCache& cache, const char* sql) : db_(db) {
    entry_ = cache.take(sql, own_);
    stmt_ = entry_ ? entry_->stmt : own_;
    if (!stmt_) fail();
  }
  // The reset ends any read that stopped before its last row, and clearing the bindings keeps one
  // request's values from reaching the next borrower. Finalizing a null own_ does nothing.
  ~Statement() {
    if (entry_) {
      sqlite3_reset(stmt_);
      sqlite3_clear_bindings(stmt_);
      entry_->busy = false;
    }
    sqlite3_finalize(own_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  Statement& bind(int i, const std::string& text) {
    // Length given: values keep every byte, embedded NULs included.
    if (sqlite3_bind_text(stmt_, i, text.data(), int(text.size()), SQLITE_TRANSIENT) != SQLITE_OK) fail();
    return *this;
  }
  Statement& bind(int i, int64_t n) {
    if (sqlite3_bind_int64(stmt_, i, n) != SQLITE_OK) fail();
    return *this;
  }
  // True while there is a row.
  bool step() {
    int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    fail();
    return false;
  }
  void run() {
    while (step()) {
    }
    reset();
  }
  // Whether a row exists; the statement is done afterwards (no read left open in a transaction).
  bool exists() {
    bool row = step();
    reset();
    return row;
  }
  // First column of the first row, or 0 when there is no row. migrate() relies on that 0 to
  // recognise a database without a recorded version.
  int64_t scalar() {
    int64_t v = step() ? integer(0) : 0;
    reset();
    return v;
  }
  // Ready to run again with new bindings.
  void reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
  }
  std::string text(int col) const {
    // The text pointer is fetched before the byte count because the count refers to the
    // representation the last column call produced. The string is copied, as SQLite's buffer lasts
    // only until the next step or reset. NULL becomes an empty string; callers that must tell the
    // two apart ask isNull() first.
    auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, col));
    return p ? std::string(p, size_t(sqlite3_column_bytes(stmt_, col))) : std::string();
  }
  int64_t integer(int col) const { return sqlite3_column_int64(stmt_, col); }
  bool isNull(int col) const { return sqlite3_column_type(stmt_, col) == SQLITE_NULL; }

 private:
  [[noreturn]] void fail() const { throw StoreError(std::string("database: ") + sqlite3_errmsg(db_)); }
  sqlite3* db_;
  StatementCache::Entry* entry_ = nullptr;
  sqlite3_stmt* own_ = nullptr;
  sqlite3_stmt* stmt_ = nullptr;
};

class SqliteStore : public BackendStore {
 public:
  SqliteStore(const std::string& path, const SqliteStoreOptions& options) : reader_(options.reader) {
    // NOMUTEX drops SQLite's own locking of the connection, which holds only because a store
    // serves one thread at a time. A failed open usually still returns a handle, which carries the
    // message and has to be closed.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) !=
        SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      throw StoreError("cannot open the backend database: " + why);
    }
    try {
      cache_ = std::make_unique<StatementCache>(db_);
      // Waits up to 5000 ms for another connection's lock before a statement fails as busy.
      sqlite3_busy_timeout(db_, 5000);
      // SQLite keeps this setting per connection, so readers and writer each have to turn it on
      // for the REFERENCES clauses to be enforced.
      exec("PRAGMA foreign_keys=ON");
      if (reader_) {
        // The writer's connection set the file up; this one only reads.
        exec("PRAGMA query_only=ON");
      } else {
        // With a write-ahead log, readers go on seeing their snapshot while the writer commits,
        // which lets read-only connections work beside it.
        exec("PRAGMA journal_mode=WAL");
        exec(options.sync == DatabaseSync::Full ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        migrate();
      }
    } catch (...) {
      // The destructor does not run when a constructor throws, so the statements and the
      // connection are released here, in the same order as there.
      cache_.reset();
      sqlite3_close(db_);
      throw;
    }
  }
  ~SqliteStore() override {
    cache_.reset();  // statements go before their connection
    sqlite3_close(db_);
  }

  // A read transaction: the statements of one request see one state of the database.
  void beginRead() override {
    // A plain BEGIN takes no lock yet; the snapshot is fixed by the first SELECT that follows. On
    // a writing store both calls do nothing.
    if (reader_) Statement(db_, *cache_, "BEGIN").run();
  }
  void endRead() override {
    if (reader_) Statement(db_, *cache_, "COMMIT").run();
  }

  bool batches() const override { return !reader_; }
  void beginBatch() override {
    // Sets inBatch_ only once the transaction is open. From then on each Transaction uses a
    // savepoint, because SQLite rejects a BEGIN inside another transaction.
    Statement(db_, *cache_, "BEGIN IMMEDIATE").run();
    inBatch_ = true;
  }
  void commitBatch() override {
    // If COMMIT throws, inBatch_ stays true and the transaction may still be open; rollbackBatch()
    // clears both.
    Statement(db_, *cache_, "COMMIT").run();
    inBatch_ = false;
  }
  void rollbackBatch() override {
    inBatch_ = false;
    // Some errors, such as a full disk, make SQLite roll back by itself, after which the
    // connection is in autocommit mode and there is nothing left to undo. sqlite3_exec is used
    // because its result can be ignored, whereas a Statement would throw.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  void beginRequest() override { Statement(db_, *cache_, "SAVEPOINT request").run(); }
  void endRequest(bool keep) override {
    // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so the RELEASE below
    // is needed in both cases. Without it the savepoints of later requests would nest inside this
    // one.
    if (!keep) Statement(db_, *cache_, "ROLLBACK TO request").run();
    Statement(db_, *cache_, "RELEASE request").run();
  }

  bool accountExists(const std::string& accountId) override {
    Statement s(db_, *cache_, "SELECT 1 FROM accounts WHERE id = ?");
    return s.bind(1, accountId).exists();
  }
  std::optional<std::string> accountByCustomId(const std::string& customId) override {
    return oneText("SELECT account_id FROM custom_ids WHERE custom_id = ?", customId);
  }
  std::optional<std::string> accountBySocialId(const std::string& socialId) override {
    return oneText("SELECT id FROM accounts WHERE social_id = ?", socialId);
  }
  std::optional<std::string> accountByDisplayName(const std::string& displayName) override {
    return oneText("SELECT id FROM accounts WHERE display_name = ?", displayName);
  }
  std::optional<std::string> accountByDisplayNameKey(const std::string& key) override {
    return oneText("SELECT id FROM accounts WHERE name_key = ?", key);
  }
  void createAccount(const std::string& accountId, int64_t now, const std::string& customId,
                     const std::string& socialId) override {
    Transaction t(*this);
    Statement a(db_, *cache_, "INSERT INTO accounts (id, created, social_id) VALUES (?, ?, NULLIF(?, ''))");
    a.bind(1, accountId).bind(2, now).bind(3, socialId).run();
    if (!customId.empty()) {
      Statement c(db_, *cache_, "INSERT INTO custom_ids (custom_id, account_id) VALUES (?, ?)");
      c.bind(1, customId).bind(2, accountId).run();
    }
    t.commit();
  }

  std::optional<std::string> socialIdOf(const std::string& accountId) override {
    Statement s(db_, *cache_, "SELECT social_id FROM accounts WHERE id = ?");
    // Gives nullopt both for an unknown account and for one with no social ID.
    if (!s.bind(1, accountId).step() || s.isNull(0)) return std::nullopt;
    return s.text(0);
  }
  void setSocialId(const std::string& accountId, const std::string& socialId) override {
    Transaction t(*this);
    // The previous holder has to lose the ID first, or the UNIQUE constraint would reject the
    // second update.
    Statement clear(db_, *cache_, "UPDATE accounts SET social_id = NULL WHERE social_id = ? AND id <> ?");
    clear.bind(1, socialId).bind(2, accountId).run();
    Statement set(db_, *cache_, "UPDATE accounts SET social_id = ? WHERE id = ?");
    set.bind(1, socialId).bind(2, accountId).run();
    t.commit();
  }

  std::string displayNameOf(const std::string& accountId) override {
    Statement s(db_, *cache_, "SELECT display_name FROM accounts WHERE id = ?");
    return s.bind(1, accountId).step() && !s.isNull(0) ? s.text(0) : std::string();
  }
  bool setDisplayName(const std::string& accountId, const std::string& displayName) override {
    const std::string key = DisplayNameKey(displayName);
    Statement taken(db_, *cache_, "SELECT 1 FROM accounts WHERE (display_name = ? OR name_key = ?) AND id <> ?");
    if (taken.bind(1, displayName).bind(2, key).bind(3, accountId).exists()) return false;
    Statement s(db_, *cache_, "UPDATE accounts SET display_name = ?, name_key = ? WHERE id = ?");
    s.bind(1, displayName).bind(2, key).bind(3, accountId).run();
    return true;
  }

  std::map<std::string, StoredRecord> readData(const std::string& accountId, const std::vector<std::string>& keys,
                                               bool publicOnly) override {
    std::map<std::string, StoredRecord> out;
    auto take = [&](Statement& s) {
      while (s.step()) out[s.text(0)] = StoredRecord{s.text(1), s.integer(2) != 0, s.integer(3)};
    };
    if (keys.empty()) {
      // With publicOnly bound as 1, `? = 0` is false and only public rows pass; bound as 0 it is
      // true for every row.
      Statement s(db_, *cache_,
                  "SELECT key, value, public, updated FROM user_data WHERE account_id = ? AND (public = 1 OR ? = 0)");
      s.bind(1, accountId).bind(2, int64_t(publicOnly));
      take(s);
      return out;
    }
    Statement s(db_, *cache_, "SELECT key, value, public, updated FROM user_data WHERE account_id = ? AND key = ? AND (public = 1 OR ? = 0)");
    // One lookup per key, each reset before the next bind as SQLite requires. Keys that do not
    // exist, or are hidden by publicOnly, are simply absent from the result, and a repeated key
    // fills the same map entry again.
    for (const auto& key : keys) {
      s.bind(1, accountId).bind(2, key).bind(3, int64_t(publicOnly));
      take(s);
      s.reset();
    }
    return out;
  }

  bool writeData(const std::string& accountId, const std::map<std::string, std::string>& values, bool isPublic,
                 int64_t now, size_t maxKeys) override {
    Transaction t(*this);
    Statement s(db_, *cache_,
                "INSERT INTO user_data (account_id, key, value, public, updated) VALUES (?, ?, ?, ?, ?) "
                "ON CONFLICT (account_id, key) DO UPDATE SET value = excluded.value, public = excluded.public, "
                "updated = excluded.updated");
    for (const auto& [key, value] : values) {
      s.bind(1, accountId).bind(2, key).bind(3, value).bind(4, int64_t(isPublic)).bind(5, now).run();
    }
    // Counting after the writes means overwritten keys are not counted twice. With 198 keys stored
    // and maxKeys 200, writing 2 existing and 2 new keys gives 200 and is kept; a third new key
    // gives 201 and undoes the whole call, overwrites included.
    Statement count(db_, *cache_, "SELECT COUNT(*) FROM user_data WHERE account_id = ?");
    if (size_t(count.bind(1, accountId).scalar()) > maxKeys) return false;  // the transaction rolls back
    t.commit();
    return true;
  }

  std::vector<std::string> friendsOf(const std::string& accountId) override {
    // `seq` is the rowid, which SQLite sets one above the largest in the table, so it follows
    // insertion order; a friend removed and added again moves to the end.
    Statement s(db_, *cache_, "SELECT friend_id FROM friends WHERE account_id = ? ORDER BY seq");
    s.bind(1, accountId);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  }
  FriendAdd addFriend(const std::string& accountId, const std::string& friendId, int64_t now,
                      size_t maxFriends) override {
    // Declared before the statements so that it is destroyed after them: on an early return they
    // are reset first, and the rollback follows.
    Transaction t(*this);
    Statement unhide(db_, *cache_, "DELETE FROM hidden_friends WHERE account_id = ? AND friend_id = ?");
    unhide.bind(1, accountId).bind(2, friendId).run();
    Statement has(db_, *cache_, "SELECT 1 FROM friends WHERE account_id = ? AND friend_id = ?");
    if (has.bind(1, accountId).bind(2, friendId).exists()) {
      // Commits even though no friend row is added, to keep the removal from hidden_friends. The
      // Full return below does not commit, so there the friend stays hidden.
      t.commit();
      return FriendAdd::Existed;
    }
    Statement count(db_, *cache_, "SELECT COUNT(*) FROM friends WHERE account_id = ?");
    // The check precedes the insert, hence >=: with maxFriends 500, a count of 499 still lets one
    // in and 500 does not.
    if (size_t(count.bind(1, accountId).scalar()) >= maxFriends) return FriendAdd::Full;
    Statement add(db_, *cache_, "INSERT INTO friends (account_id, friend_id, added) VALUES (?, ?, ?)");
    add.bind(1, accountId).bind(2, friendId).bind(3, now).run();
    t.commit();
    return FriendAdd::Added;
  }
  bool removeFriend(const std::string& accountId, const std::string& friendId) override {
    Statement s(db_, *cache_, "DELETE FROM friends WHERE account_id = ? AND friend_id = ?");
    s.bind(1, accountId).bind(2, friendId).run();
    // sqlite3_changes reports on the connection's latest write, so nothing may be written between
    // the DELETE and this call.
    return sqlite3_changes(db_) > 0;
  }
  std::set<std::string> hiddenFriends(const std::string& accountId) override {
    Statement s(db_, *cache_, "SELECT friend_id FROM hidden_friends WHERE account_id = ?");
    s.bind(1, accountId);
    std::set<std::string> out;
    while (s.step()) out.insert(s.text(0));
    return out;
  }
  void hideFriend(const std::string& accountId, const std::string& friendId) override {
    // Hiding the same friend twice is a no-op. OR IGNORE does not cover foreign keys, so an
    // unknown account or friend still throws.
    Statement s(db_, *cache_, "INSERT OR IGNORE INTO hidden_friends (account_id, friend_id) VALUES (?, ?)");
    s.bind(1, accountId).bind(2, friendId).run();
  }

  void addSession(const std::string& ticketDigest, const StoredSession& session) override {
    Statement s(db_, *cache_, "INSERT INTO sessions (digest, account_id, expires) VALUES (?, ?, ?)");
    s.bind(1, ticketDigest).bind(2, session.accountId).bind(3, session.expires).run();
  }
  void removeSession(const std::string& ticketDigest) override {
    Statement s(db_, *cache_, "DELETE FROM sessions WHERE digest = ?");
    s.bind(1, ticketDigest).run();
  }
  std::optional<StoredSession> session(const std::string& ticketDigest) override {
    Statement s(db_, *cache_, "SELECT account_id, expires FROM sessions WHERE digest = ?");
    if (!s.bind(1, ticketDigest).step()) return std::nullopt;
    return StoredSession{s.text(0), s.integer(1)};
  }
  void removeExpiredSessions(int64_t now) override {
    Statement s(db_, *cache_, "DELETE FROM sessions WHERE expires <= ?");
    s.bind(1, now).run();
  }

  std::optional<LedgerEntry> ledgerEntry(const std::string& id) override {
    Statement s(db_, *cache_, "SELECT id, account_id, reason, amount, balance, at FROM ledger WHERE id = ?");
    s.bind(1, id);
    if (!s.step()) return std::nullopt;
    return entryOf(s);
  }
  void addLedgerEntry(const LedgerEntry& e) override {
    Statement s(db_, *cache_, "INSERT INTO ledger (id, account_id, reason, amount, balance, at) VALUES (?, ?, ?, ?, ?, ?)");
    s.bind(1, e.id).bind(2, e.accountId).bind(3, e.reason).bind(4, e.amount).bind(5, e.balance).bind(6, e.at).run();
  }
  std::vector<LedgerEntry> ledgerOf(const std::string& accountId, size_t limit) override {
    Statement s(db_, *cache_,
                "SELECT id, account_id, reason, amount, balance, at FROM ledger WHERE account_id = ? ORDER BY seq DESC LIMIT ?");
    s.bind(1, accountId).bind(2, int64_t(limit));
    std::vector<LedgerEntry> out;
    while (s.step()) out.push_back(entryOf(s));
    return out;
  }
  int64_t ledgerCount(const std::string& accountId, const std::string& reason, int64_t since) override {
    Statement s(db_, *cache_, "SELECT COUNT(*) FROM ledger WHERE account_id = ? AND reason = ? AND at >= ?");
    return s.bind(1, accountId).bind(2, reason).bind(3, since).scalar();
  }

  std::optional<std::string> creditedReceipt(const std::string& transactionId) override {
    return oneText("SELECT account_id FROM credited_receipts WHERE transaction_id = ?", transactionId);
  }
  void addCreditedReceipt(const std::string& transactionId, const std::string& accountId, const std::string& productId,
                          int64_t at) override {
    Statement s(db_, *cache_, "INSERT INTO credited_receipts (transaction_id, account_id, product_id, credited) VALUES (?, ?, ?, ?)");
    s.bind(1, transactionId).bind(2, accountId).bind(3, productId).bind(4, at).run();
  }
  bool addRewardNotice(const std::string& noticeId, const std::string& accountId, int64_t amount, int64_t at) override {
    Statement s(db_, *cache_, "INSERT OR IGNORE INTO reward_notices (notice_id, account_id, amount, paid) VALUES (?, ?, ?, ?)");
    s.bind(1, noticeId).bind(2, accountId).bind(3, amount).bind(4, at).run();
    return sqlite3_changes(db_) > 0;
  }

  std::optional<std::string> matchState(const std::string& matchId) override {
    return oneText("SELECT state FROM match_stakes WHERE match_id = ?", matchId);
  }
  void setMatchState(const std::string& matchId, const std::string& state, int64_t at) override {
    Statement s(db_, *cache_,
                "INSERT INTO match_stakes (match_id, state, changed) VALUES (?, ?, ?) "
                "ON CONFLICT (match_id) DO UPDATE SET state = excluded.state, changed = excluded.changed");
    s.bind(1, matchId).bind(2, state).bind(3, at).run();
  }
  void addEscrow(const std::string& matchId, const std::string& accountId, int64_t amount) override {
    Statement s(db_, *cache_, "INSERT INTO escrow (match_id, account_id, amount) VALUES (?, ?, ?)");
    s.bind(1, matchId).bind(2, accountId).bind(3, amount).run();
  }
  std::vector<std::string> heldMatches(const std::string& prefix) override {
    Statement s(db_, *cache_,
                "SELECT match_id FROM match_stakes WHERE state = 'held' AND substr(match_id, 1, length(?1)) = ?1 "
                "ORDER BY match_id");
    s.bind(1, prefix);
    std::vector<std::string> out;
    while (s.step()) out.push_back(s.text(0));
    return out;
  }
  std::vector<std::pair<std::string, int64_t>> escrowOf(const std::string& matchId) override {
    Statement s(db_, *cache_, "SELECT account_id, amount FROM escrow WHERE match_id = ? ORDER BY account_id");
    s.bind(1, matchId);
    std::vector<std::pair<std::string, int64_t>> out;
    while (s.step()) out.emplace_back(s.text(0), s.integer(1));
    return out;
  }

  void saveMatchRecord(const StoredMatchRecord& r, int64_t keepSince, size_t maxRecords) override {
    Transaction t(*this);
    Statement old(db_, *cache_, "DELETE FROM match_records WHERE saved < ?");
    old.bind(1, keepSince).run();
    Statement add(db_, *cache_,
                  "INSERT INTO match_records (room, match_id, record, saved) VALUES (?, ?, ?, ?) "
                  "ON CONFLICT (match_id) DO NOTHING");
    add.bind(1, r.room).bind(2, r.matchId).bind(3, r.record).bind(4, r.at).run();
    if (sqlite3_changes(db_) > 0) {
      int64_t seq = sqlite3_last_insert_rowid(db_);
      Statement who(db_, *cache_, "INSERT OR IGNORE INTO match_record_accounts (seq, account_id) VALUES (?, ?)");
      for (const auto& a : r.accounts) {
        who.bind(1, seq).bind(2, a).run();
      }
    }
    Statement cap(db_, *cache_,
                  "DELETE FROM match_records WHERE seq <= (SELECT seq FROM match_records ORDER BY seq DESC LIMIT 1 OFFSET ?)");
    cap.bind(1, int64_t(maxRecords)).run();
    t.commit();
  }
  std::optional<StoredMatchRecord> latestMatchRecord(const std::string& room) override {
    Statement s(db_, *cache_, "SELECT seq, match_id, record, saved FROM match_records WHERE room = ? ORDER BY seq DESC LIMIT 1");
    s.bind(1, room);
    if (!s.step()) return std::nullopt;
    StoredMatchRecord r{room, s.text(1), {}, s.text(2), s.integer(3)};
    int64_t seq = s.integer(0);
    s.reset();
    Statement who(db_, *cache_, "SELECT account_id FROM match_record_accounts WHERE seq = ? ORDER BY account_id");
    who.bind(1, seq);
    while (who.step()) r.accounts.push_back(who.text(0));
    return r;
  }

  void saveMatchInPlay(const StoredMatchInPlay& m) override {
    Statement s(db_, *cache_,
                "INSERT INTO matches_in_play (match_id, room, state, saved) VALUES (?, ?, ?, ?) "
                "ON CONFLICT (match_id) DO UPDATE SET state = excluded.state, saved = excluded.saved");
    s.bind(1, m.matchId).bind(2, m.room).bind(3, m.state).bind(4, m.saved).run();
  }
  void removeMatchInPlay(const std::string& matchId) override {
    Statement s(db_, *cache_, "DELETE FROM matches_in_play WHERE match_id = ?");
    s.bind(1, matchId).run();
  }
  std::vector<StoredMatchInPlay> matchesInPlay(const std::string& prefix) override {
    Statement s(db_, *cache_,
                "SELECT match_id, room, state, saved FROM matches_in_play WHERE substr(match_id, 1, length(?1)) = ?1 "
                "ORDER BY match_id");
    s.bind(1, prefix);
    std::vector<StoredMatchInPlay> out;
    while (s.step()) out.push_back({s.text(0), s.text(1), s.text(2), s.integer(3)});
    return out;
  }

 private:
  // Rolls back unless committed, so that a failed step leaves nothing behind. Inside a batch it
  // is a savepoint of the batch's transaction, which commits later for all its requests.
  class Transaction {
   public:
    explicit Transaction(SqliteStore& s) : s_(s), nested_(s.inBatch_) {
      // IMMEDIATE takes the write lock at the start, so what a method reads, such as a count,
      // cannot be changed by another connection before it writes.
      Statement(s_.db_, *s_.cache_, nested_ ? "SAVEPOINT step" : "BEGIN IMMEDIATE").run();
    }
    // Uses sqlite3_exec and ignores its result, because a Statement could throw, and a throw from
    // a destructor during unwinding ends the program.
    ~Transaction() {
      if (done_) return;
      if (nested_)
        sqlite3_exec(s_.db_, "ROLLBACK TO step; RELEASE step", nullptr, nullptr, nullptr);
      else
        sqlite3_exec(s_.db_, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    void commit() {
      Statement(s_.db_, *s_.cache_, nested_ ? "RELEASE step" : "COMMIT").run();
      // Set only after the statement succeeded, so a COMMIT that throws is still followed by a
      // rollback.
      done_ = true;
    }

   private:
    SqliteStore& s_;
    bool nested_;
    bool done_ = false;
  };

  // Runs every statement in `sql`, which the migrations need; a Statement compiles just the first.
  // The message belongs to SQLite, so it is copied and freed before the throw.
  void exec(const char* sql) {
    char* err = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &err) != SQLITE_OK) {
      std::string why = err ? err : sqlite3_errmsg(db_);
      sqlite3_free(err);
      throw StoreError("database: " + why);
    }
  }

  static LedgerEntry entryOf(const Statement& s) {
    return LedgerEntry{s.text(0), s.text(1), s.text(2), s.integer(3), s.integer(4), s.integer(5)};
  }

  std::optional<std::string> oneText(const char* sql, const std::string& arg) {
    Statement s(db_, *cache_, sql);
    if (!s.bind(1, arg).step() || s.isNull(0)) return std::nullopt;
    return s.text(0);
  }

  // Keys for the names of a file from before version 2. Of names that look alike the first
  // (oldest account) keeps the key; the others keep their names, unkeyed, until they change them.
  void fillNameKeys() {
    std::vector<std::pair<std::string, std::string>> named;
    {
      Statement s(db_, *cache_, "SELECT id, display_name FROM accounts WHERE display_name IS NOT NULL ORDER BY created, id");
      while (s.step()) named.emplace_back(s.text(0), s.text(1));
    }
    for (auto& [id, name] : named) {
      const std::string key = DisplayNameKey(name);
      Statement taken(db_, *cache_, "SELECT 1 FROM accounts WHERE name_key = ?");
      if (taken.bind(1, key).exists()) continue;
      Statement set(db_, *cache_, "UPDATE accounts SET name_key = ? WHERE id = ?");
      set.bind(1, key).bind(2, id).run();
    }
  }

  void migrate() {
    Transaction t(*this);
    exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
    int64_t version;
    {
      Statement s(db_, *cache_, "SELECT version FROM schema_version");
      version = s.scalar();
    }
    if (version > kBackendSchemaVersion)
      throw StoreError("the backend database has schema version " + std::to_string(version) +
                       ", newer than this program's " + std::to_string(kBackendSchemaVersion));
    if (version == kBackendSchemaVersion) return;
    for (int64_t v = version; v < kBackendSchemaVersion; ++v) exec(kMigrations[v]);
    if (version < 2) fillNameKeys();
    exec("DELETE FROM schema_version");
    Statement s(db_, *cache_, "INSERT INTO schema_version (version) VALUES (?)");
    s.bind(1, int64_t(kBackendSchemaVersion)).run();
    t.commit();
  }

  bool reader_;
  bool inBatch_ = false;  // between beginBatch() and commitBatch()
  sqlite3* db_ = nullptr;
  std::unique_ptr<StatementCache> cache_;
};

}  // namespace

std::unique_ptr<BackendStore> OpenSqliteBackendStore(const std::string& path, SqliteStoreOptions options) {
  return std::make_unique<SqliteStore>(path, options);
}

// Tells whether a second connection to `path` would see the same data. SQLite gives each
// connection its own private database for ":memory:" and for an empty path.
bool SqliteStoreIsShared(const std::string& path) { return !path.empty() && path != ":memory:"; }

// Matches exactly, in lower case; any other spelling, "Full" included, gives nullopt and leaves
// the choice to the caller.
std::optional<DatabaseSync> ParseDatabaseSync(const std::string& name) {
  if (name == "normal") return DatabaseSync::Normal;
  if (name == "full") return DatabaseSync::Full;
  return std::nullopt;
}

}  // namespace srv
