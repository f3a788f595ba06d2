#include "server/backend/backend_core.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <set>
#include <thread>
#include <utility>

#include "server/backend/pg_store.h"
#include "server/backend/server_keys.h"
#include "server/backend/sqlite_store.h"
#include "server/common/names.h"
#include "server/common/token.h"

namespace srv {

namespace {

constexpr size_t kTicketBytes = 32;  // a session ticket is this many random bytes as hex

// Decodes each sequence instead of just looking at its lead byte, because JSON replies can repeat
// checked text and must be able to encode it.
bool validUtf8(const std::string& s) {
  size_t i = 0, n = s.size();
  while (i < n) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t len;
    uint32_t cp;
    if (c < 0x80) {
      ++i;
      continue;
    } else if ((c & 0xE0) == 0xC0) {
      len = 2, cp = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
      len = 3, cp = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
      len = 4, cp = c & 0x07;
    } else {
      return false;
    }
    // Tested before the continuation bytes are read, so a sequence cut off at the end of the text
    // is refused without reading past it.
    if (i + len > n) return false;
    for (size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past the last code point are not UTF-8.
    static constexpr uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // kMin is indexed by the sequence length. For example C0 80 decodes to 0, below the 0x80 that
    // a two-byte form must reach, so it is refused.
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

bool hasControl(const std::string& s) {
  // The cast matters: where char is signed, the bytes of non-ASCII letters are negative and would
  // count as below 0x20.
  return std::any_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

std::string upper(std::string s) {
  for (auto& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// `s` without the spaces around it: ASCII white space and the Unicode spaces that look alike
// (no-break, the typographic spaces, zero-width space, ideographic space, byte order mark).
std::string trimSpaces(const std::string& s) {
  static const std::vector<std::string> wide = {"\xc2\xa0", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80", "\xef\xbb\xbf"};
  // Looking backwards, i is one past the last byte, so i must be above 0; the loops guarantee this
  // by comparing begin and end first. The result 0 means that there is no space here.
  auto spaceAt = [&](size_t i, bool back) -> size_t {  // bytes of the space that starts (or ends) at i
    unsigned char c = static_cast<unsigned char>(back ? s[i - 1] : s[i]);
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (size_t n : {size_t(2), size_t(3)}) {
      // Skips a length for which too few bytes remain on that side, which keeps the view inside
      // the string.
      if ((back ? i : s.size() - i) < n) continue;
      std::string_view seq(s.data() + (back ? i - n : i), n);
      if (std::find(wide.begin(), wide.end(), seq) != wide.end()) return n;
      if (n == 3 && seq[0] == '\xe2' && seq[1] == '\x80' && static_cast<unsigned char>(seq[2]) <= 0x8b) return n;
    }
    return 0;
  };
  // The front is trimmed first and the back stops at `begin`, so a text of nothing but spaces
  // gives an empty string.
  size_t begin = 0, end = s.size();
  while (begin < end)
    if (size_t n = spaceAt(begin, false)) begin += n;
    else break;
  while (end > begin)
    if (size_t n = spaceAt(end, true)) end -= n;
    else break;
  return s.substr(begin, end - begin);
}

std::string sha256Hex(const std::string& data) {
  std::string digest = Sha256Hex(data);
  if (digest.empty()) throw StoreError("digest failed");
  return digest;
}

json ok(json fields = json::object()) {
  // Set last, so a field of the same name passed in cannot override it.
  fields["ok"] = true;
  return fields;
}

// Collects what is wrong with a request's fields, per field, so that one reply tells all of it.
// Field names in details are ours or checked text, so a reply always encodes as JSON.
class Fields {
 public:
  // Keeps a reference, so the body must outlive this object.
  explicit Fields(const json& body) : body_(body) {}

  // A text field (empty when absent or bad). Lengths are in bytes; `plain` texts have no
  // control characters.
  std::string text(const char* name, bool required, size_t minBytes, size_t maxBytes, bool plain = true) {
    // An absent optional field gives an empty text and no error. A bad one gives an empty text
    // too, so callers must look at error() before they trust the result.
    if (!body_.contains(name)) {
      if (required) shape(name, "is missing");
      return {};
    }
    const json& v = body_.at(name);
    if (!v.is_string()) {
      shape(name, "must be a text");
      return {};
    }
    std::string s = v.get<std::string>();
    return checkText(name, s, minBytes, maxBytes, plain) ? s : std::string();
  }

  // An absent flag counts as false. Numbers and texts such as "true" are errors and are not
  // converted.
  bool flag(const char* name) {
    if (!body_.contains(name)) return false;
    if (!body_.at(name).is_boolean()) {
      shape(name, "must be true or false");
      return false;
    }
    return body_.at(name).get<bool>();
  }

  bool checkText(const std::string& name, const std::string& s, size_t minBytes, size_t maxBytes, bool plain) {
    // Reports the first failing test only. The size comes first, so an overlong text is not
    // scanned any further.
    if (s.size() < minBytes || s.size() > maxBytes)
      param(name, "must be " + std::to_string(minBytes) + " to " + std::to_string(maxBytes) + " bytes long");
    else if (!validUtf8(s))
      param(name, "must be UTF-8 text");
    else if (plain && hasControl(s))
      param(name, "must not hold control characters");
    else
      return true;
    return false;
  }

  // A missing or wrongly typed field.
  void shape(const std::string& name, const std::string& why) {
    // One such field makes the whole reply an InvalidRequest, even if other fields were merely out
    // of bounds.
    wrongShape_ = true;
    add(name, why);
  }
  // A value out of bounds.
  void param(const std::string& name, const std::string& why) { add(name, why); }

  // The error reply when something was wrong; null otherwise.
  json error() const {
    // Handlers test for this null to decide whether to go on, and do so before they touch the
    // store.
    if (details_.empty()) return nullptr;
    std::string names;
    for (const auto& [k, v] : details_.items()) names += (names.empty() ? "" : ", ") + k;
    return wrongShape_ ? errorBody("InvalidRequest", "missing or wrongly typed fields: " + names, details_)
                       : errorBody("InvalidParams", "fields out of bounds: " + names, details_);
  }

 private:
  void add(const std::string& name, const std::string& why) {
    // Messages gather in a list, so one field can have several, such as two bad entries in "keys".
    if (!details_.contains(name)) details_[name] = json::array();
    details_[name].push_back(name + " " + why);
  }

  const json& body_;
  json details_ = json::object();
  bool wrongShape_ = false;
};

// Also returns the errors that `f` collected earlier. The login handlers therefore read their own
// fields first and need just this one check.
json checkTitle(const BackendConfig& config, Fields& f) {
  std::string title = f.text("titleId", false, 0, 100);
  if (json e = f.error(); !e.is_null()) return e;
  // With no title configured any title is accepted. With one configured, a missing titleId reads
  // as empty and is refused.
  if (!config.titleId.empty() && title != config.titleId)
    return errorBody("InvalidTitle", "unknown title", {{"titleId", {"titleId names no title of this backend"}}});
  return nullptr;
}

const char* permissionName(bool isPublic) { return isPublic ? "Public" : "Private"; }

json accountNotFound(const std::string& field) {
  return errorBody("AccountNotFound", "no such account", {{field, {field + " names no account here"}}});
}

}  // namespace

namespace {

// Tries `attempt` until it gets through to the database or `retryMs` have passed, pausing a
// little longer each time; the last StoreUnavailable goes to the caller.
template <class F>
auto WhileUnavailable(int64_t retryMs, F attempt) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(retryMs);
  auto pause = std::chrono::milliseconds(20);
  for (;;) {
    try {
      return attempt();
    } catch (const StoreUnavailable&) {
      if (std::chrono::steady_clock::now() + pause > deadline) throw;
    }
    std::this_thread::sleep_for(pause);
    pause = std::min(pause * 2, std::chrono::milliseconds(500));
  }
}

std::unique_ptr<BackendStore> OpenWriter(const BackendConfig& config) {
  if (IsPostgresAddress(config.databasePath))
    return WhileUnavailable(config.databaseRetryMs, [&] { return OpenPostgresBackendStore(config.databasePath); });
  return OpenSqliteBackendStore(config.databasePath, {config.databaseSync, false});
}

}  // namespace

BackendCore::BackendCore(BackendConfig config, SocialVerifier* social)
    : BackendCore(config, social, OpenWriter(config)) {
  std::string path = config_.databasePath;
  if (IsPostgresAddress(path)) {
    openReader_ = [path] { return OpenPostgresBackendStore(path, {false}); };
    pooledWrites_ = store_->concurrentWriters();
    if (pooledWrites_) {
      maxReaders_ = std::max<size_t>(config_.databasePool, 1);
      idleReaders_.push_back(std::move(store_));
      openReaders_ = 1;
    } else {
      maxReaders_ = std::max<size_t>(config_.databasePool, 2) - 1;
    }
  } else if (SqliteStoreIsShared(path)) {
    openReader_ = [path] { return OpenSqliteBackendStore(path, {DatabaseSync::Normal, true}); };
  }
}

BackendCore::BackendCore(BackendConfig config, SocialVerifier* social, std::unique_ptr<BackendStore> store)
    : config_(std::move(config)),
      social_(social),
      store_(std::move(store)),
      creations_(config_.accountCreationPerAddress),
      loginsByAddress_(config_.loginsPerAddress),
      loginsByAccount_(config_.loginsPerAccount),
      friendRequests_(config_.friendRequestsPerAccount) {
  if (config_.tokenSecret.empty()) config_.tokenSecret = RandomHex(32);
}

BackendCore::~BackendCore() = default;

// A clock in the config replaces the system's, so that expiry can be run on simulated time.
int64_t BackendCore::now() const { return config_.now ? config_.now() : UnixNow(); }

namespace {
// Operations that only read: they need no turn at the writer.
bool readOnly(const std::string& op) {
  static const std::set<std::string> kOps = {"getUserData", "getUserDataByDisplayName", "getDisplayName", "getFriends",
                                             "getServiceToken", "getLedger", "getPurse", "getMatchRecord",
                                             "getMatchHistory", "getDiceStats"};
  return kOps.count(op) > 0;
}

// The store rolled back; the caller learns nothing of the database's insides.
json internalError() { return errorBody("InternalError", "the backend could not complete the request"); }

thread_local BackendStore* tActiveStore = nullptr;
// The network address of the request that runs on this thread ("" when none is known).
thread_local const std::string* tAddress = nullptr;

const std::string& requestAddress() {
  static const std::string none;
  return tAddress ? *tAddress : none;
}

// Makes `address` the running request's, until the scope ends.
class ActiveAddress {
 public:
  explicit ActiveAddress(const std::string& address) : previous_(std::exchange(tAddress, &address)) {}
  ~ActiveAddress() { tAddress = previous_; }
  ActiveAddress(const ActiveAddress&) = delete;
  ActiveAddress& operator=(const ActiveAddress&) = delete;

 private:
  const std::string* previous_;
};

bool isLogin(const std::string& op) { return op == "loginWithCustomId" || op == "loginWithSocial"; }

// Makes `store` the one this thread's request runs on, until the scope ends.
class ActiveStore {
 public:
  explicit ActiveStore(BackendStore& store) : previous_(std::exchange(tActiveStore, &store)) {}
  // Puts back the earlier store rather than null, so nested scopes work.
  ~ActiveStore() { tActiveStore = previous_; }
  ActiveStore(const ActiveStore&) = delete;
  ActiveStore& operator=(const ActiveStore&) = delete;

 private:
  BackendStore* previous_;
};
}  // namespace

// Handlers call this and not store_ directly; otherwise a read running on a pooled reader would
// touch the writer without its lock.
BackendStore& BackendCore::db() { return tActiveStore ? *tActiveStore : *store_; }

std::unique_ptr<BackendStore> BackendCore::takeReader() {
  std::unique_lock lock(readersMu_);
  readerFree_.wait(lock, [&] { return !idleReaders_.empty() || openReaders_ < maxReaders_; });
  if (!idleReaders_.empty()) {
    auto r = std::move(idleReaders_.back());
    idleReaders_.pop_back();
    return r;
  }
  // As many as requests that read at once (up to the pool's size); kept for the next ones.
  ++openReaders_;
  lock.unlock();
  try {
    return openReader_();
  } catch (...) {
    dropReader();
    throw;
  }
}

void BackendCore::returnReader(std::unique_ptr<BackendStore> reader) {
  std::lock_guard lock(readersMu_);
  idleReaders_.push_back(std::move(reader));
  readerFree_.notify_one();
}

void BackendCore::dropReader() {
  std::lock_guard lock(readersMu_);
  --openReaders_;
  readerFree_.notify_one();
}

// A connection whose request failed is closed, not lent again: it may be half way through
// something.
json BackendCore::onPooledStore(const std::function<json()>& work, bool write) {
  auto reader = takeReader();
  json reply;
  try {
    ActiveStore active(*reader);
    if (write) {
      reader->beginBatch();
      reply = work();
      reader->commitBatch();
    } else {
      reader->beginRead();
      reply = work();
      reader->endRead();
    }
  } catch (...) {
    if (write) reader->rollbackBatch();
    reader.reset();
    dropReader();
    throw;
  }
  returnReader(std::move(reader));
  return reply;
}

json BackendCore::runOn(bool write, const std::function<json()>& work) {
  if (openReader_ && (!write || pooledWrites_))
    return WhileUnavailable(config_.databaseRetryMs, [&] { return onPooledStore(work, write); });
  if (store_->batches()) return writeInBatch(work);
  std::lock_guard lock(mu_);
  ActiveStore active(*store_);
  return work();
}

json BackendCore::runWrite(const std::function<json()>& work) {
  try {
    return runOn(true, work);
  } catch (const std::exception&) {
    return internalError();
  }
}

json BackendCore::handle(const std::string& op, const json& body, const std::string& session) {
  return handleFrom(op, body, session, {});
}

json BackendCore::handleFrom(const std::string& op, const json& body, const std::string& session,
                             const RequestContext& context) {
  if (!body.is_object()) return errorBody("InvalidRequest", "the request body must be an object");
  // Before any work on the database: a flood of logins from one address costs a lookup here.
  if (isLogin(op))
    if (double wait = loginsByAddress_.take(context.address, double(now())); wait > 0)
      return RateLimitedBody("loginsPerAddress", "logins from this address", wait);
  ActiveAddress address(context.address);
  try {
    return runOn(!readOnly(op), [&] { return dispatch(op, body, session); });
  } catch (const std::exception&) {
    return internalError();
  }
}

bool BackendCore::databaseReachable() {
  auto probe = [this](BackendStore& store) {
    ActiveStore active(store);
    store.beginRead();
    store.accountExists("");
    store.endRead();
  };
  for (int attempt = 0; attempt < 2; ++attempt) {
    try {
      if (openReader_) {
        auto reader = takeReader();
        try {
          probe(*reader);
        } catch (...) {
          reader.reset();
          dropReader();
          throw;
        }
        returnReader(std::move(reader));
      } else {
        std::lock_guard lock(mu_);
        probe(*store_);
      }
      return true;
    } catch (const StoreUnavailable&) {
      continue;  // a connection the database had ended: the next one is new
    } catch (const std::exception&) {
      return false;
    }
  }
  return false;
}

struct BackendCore::PendingWrite {
  const std::function<json()>& work;
  const std::string& address;
  json reply;
  bool done = false;  // under queueMu_
};

json BackendCore::writeInBatch(const std::function<json()>& work) {
  constexpr size_t kMaxBatch = 256;  // bounds how long the first of a batch waits for the last
  PendingWrite me{work, requestAddress(), {}};
  std::unique_lock lock(queueMu_);
  queued_.push_back(&me);
  while (!me.done) {
    if (batchRunning_) {
      batchDone_.wait(lock);
      continue;
    }
    size_t n = std::min(queued_.size(), kMaxBatch);
    std::vector<PendingWrite*> batch(queued_.begin(), queued_.begin() + std::ptrdiff_t(n));
    queued_.erase(queued_.begin(), queued_.begin() + std::ptrdiff_t(n));
    batchRunning_ = true;
    lock.unlock();
    runBatch(batch);
    lock.lock();
    for (auto* w : batch) w->done = true;
    batchRunning_ = false;
    batchDone_.notify_all();
  }
  return std::move(me.reply);
}

// Each request in a savepoint of its own, so that one that throws is undone alone; the replies
// stand only once the commit succeeded (until then nothing of the batch is durable).
// When the database goes away before the commit, the whole batch runs again on a new
// connection (nothing of it was kept), for as long as databaseRetryMs allows.
void BackendCore::runBatch(const std::vector<PendingWrite*>& batch) {
  std::lock_guard lock(mu_);
  ActiveStore active(*store_);
  try {
    WhileUnavailable(config_.databaseRetryMs, [&] {
      try {
        store_->beginBatch();
        for (auto* w : batch) {
          store_->beginRequest();
          ActiveAddress address(w->address);
          try {
            w->reply = w->work();
          } catch (const StoreUnavailable&) {
            throw;
          } catch (const std::exception&) {
            store_->endRequest(false);
            w->reply = internalError();
            continue;
          }
          store_->endRequest(true);
        }
        store_->commitBatch();
      } catch (...) {
        store_->rollbackBatch();
        throw;
      }
    });
  } catch (const std::exception&) {
    for (auto* w : batch) w->reply = internalError();
  }
}

json BackendCore::dispatch(const std::string& op, const json& body, const std::string& session) {
  using Handler = json (BackendCore::*)(const json&, const std::string&);
  static const std::map<std::string, Handler> kSessionOps = {
      {"linkSocial", &BackendCore::opLinkSocial},
      {"getUserData", &BackendCore::opGetUserData},
      {"getUserDataByDisplayName", &BackendCore::opGetUserDataByDisplayName},
      {"updateUserData", &BackendCore::opUpdateUserData},
      {"updateDisplayName", &BackendCore::opUpdateDisplayName},
      {"getDisplayName", &BackendCore::opGetDisplayName},
      {"getFriends", &BackendCore::opGetFriends},
      {"addFriend", &BackendCore::opAddFriend},
      {"removeFriend", &BackendCore::opRemoveFriend},
      {"getServiceToken", &BackendCore::opGetServiceToken},
      {"getServerTime", &BackendCore::opGetServerTime},
      {"getLedger", &BackendCore::opGetLedger},
      {"getPurse", &BackendCore::opGetPurse},
      {"buyItem", &BackendCore::opBuyItem},
      {"spinWheel", &BackendCore::opSpinWheel},
      {"creditPurchase", &BackendCore::opCreditPurchase},
      {"claimLinkBonus", &BackendCore::opClaimLinkBonus},
      {"claimInviteReward", &BackendCore::opClaimInviteReward},
      {"claimShareReward", &BackendCore::opClaimShareReward},
      {"getMatchRecord", &BackendCore::opGetMatchRecord},
      {"getMatchHistory", &BackendCore::opGetMatchHistory},
      {"getDiceStats", &BackendCore::opGetDiceStats},
      {"logout", nullptr},  // below: it needs the session itself
  };
  if (op == "loginWithCustomId") return opLoginWithCustomId(body);
  if (op == "loginWithSocial") return opLoginWithSocial(body);
  auto it = kSessionOps.find(op);
  if (it == kSessionOps.end()) {
    bool echo = op.size() <= 64 && validUtf8(op) && !hasControl(op);
    return errorBody("UnknownOperation", echo ? "no operation \"" + op + "\"" : "no such operation");
  }

  // Tickets are hex of a fixed length; anything else cannot be one and is not looked up.
  bool wellFormed = session.size() == 2 * kTicketBytes &&
                    std::all_of(session.begin(), session.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
  if (!wellFormed) return errorBody("NotAuthenticated", "log in first: the request carries no valid session");
  const std::string digest = sha256Hex(session);
  auto s = db().session(digest);
  if (!s) return errorBody("NotAuthenticated", "log in first: the session is unknown");
  if (s->expires <= now()) return errorBody("SessionExpired", "the session has expired: log in again");
  if (op == "logout") {
    db().removeSession(digest);
    return ok();
  }
  return (this->*(it->second))(body, s->accountId);
}

// The common end of both logins, for old and new accounts alike.
json BackendCore::openSession(const std::string& account, bool created) {
  int64_t t = now();
  // Expired sessions are cleared at each login; dispatch merely refuses them, which keeps read
  // operations free of writes.
  db().removeExpiredSessions(t);
  std::string ticket = RandomHex(kTicketBytes);
  int64_t expires = t + config_.sessionTtlSeconds;
  // Just the digest is stored. The ticket itself exists only in this reply, so it cannot be read
  // back from the store.
  db().addSession(sha256Hex(ticket), {account, expires});
  return ok({{"playFabId", account}, {"newlyCreated", created}, {"sessionTicket", ticket}, {"expires", expires}});
}

// A login into an existing account, within the account's own limit.
json BackendCore::loginTo(const std::string& account, bool social) {
  if (double wait = loginsByAccount_.take(account, double(now())); wait > 0)
    return RateLimitedBody("loginsPerAccount", "logins into this account", wait);
  openPurse(account, social);
  return openSession(account, false);
}

json BackendCore::opLoginWithCustomId(const json& body) {
  Fields f(body);
  std::string customId = f.text("customId", true, 1, config_.maxCustomIdBytes);
  bool create = f.flag("createAccount");
  if (json e = checkTitle(config_, f); !e.is_null()) return e;

  if (auto account = db().accountByCustomId(customId)) return loginTo(*account, false);
  if (!create) return errorBody("AccountNotFound", "no account has this custom ID", {{"customId", {"customId names no account; set createAccount to make one"}}});
  if (double wait = creations_.take(requestAddress(), double(now())); wait > 0)
    return RateLimitedBody("accountCreationPerAddress", "new accounts from this address", wait);
  std::string account = newAccountId();
  db().createAccount(account, now(), customId, "");
  openPurse(account, false);
  return openSession(account, true);
}

// Tries a supplied generator up to 100 times, skipping empty and used IDs, and then falls back to
// a random one, so a generator that repeats itself cannot loop forever.
std::string BackendCore::newAccountId() {
  // A supplied generator (simulations want the same IDs every run) must still give fresh IDs.
  if (config_.newAccountId)
    for (int tries = 0; tries < 100; ++tries) {
      std::string id = config_.newAccountId();
      if (!id.empty() && !db().accountExists(id)) return id;
    }
  // Gives 16 hex digits in upper case. opUpdateDisplayName folds names to upper case before
  // comparing them with IDs, so the case matters.
  return upper(RandomHex(8));
}

json BackendCore::opLoginWithSocial(const json& body) {
  Fields f(body);
  std::string token = f.text("accessToken", true, 1, config_.maxAccessTokenBytes);
  bool create = f.flag("createAccount");
  if (json e = checkTitle(config_, f); !e.is_null()) return e;

  auto identity = social_ ? social_->checkAccessToken(token) : std::nullopt;
  if (!identity || identity->userId.empty())
    return errorBody("InvalidSocialToken", "the social network did not accept the access token",
                     {{"accessToken", {"accessToken is invalid or has expired"}}});
  if (auto account = db().accountBySocialId(identity->userId)) return loginTo(*account, true);
  if (!create) return errorBody("AccountNotFound", "no account is linked to this social account", {{"accessToken", {"accessToken belongs to no account; set createAccount to make one"}}});
  if (double wait = creations_.take(requestAddress(), double(now())); wait > 0)
    return RateLimitedBody("accountCreationPerAddress", "new accounts from this address", wait);
  std::string account = newAccountId();
  db().createAccount(account, now(), "", identity->userId);
  openPurse(account, true);
  return openSession(account, true);
}

json BackendCore::opLinkSocial(const json& body, const std::string& account) {
  Fields f(body);
  std::string token = f.text("accessToken", true, 1, config_.maxAccessTokenBytes);
  bool force = f.flag("forceLink");
  if (json e = f.error(); !e.is_null()) return e;

  auto identity = social_ ? social_->checkAccessToken(token) : std::nullopt;
  if (!identity || identity->userId.empty())
    return errorBody("InvalidSocialToken", "the social network did not accept the access token",
                     {{"accessToken", {"accessToken is invalid or has expired"}}});
  auto holder = db().accountBySocialId(identity->userId);
  // Linking the same identity again succeeds without a write, so a client can repeat the request.
  if (holder && *holder == account) return ok();
  if (holder && !force)
    return errorBody("LinkedToAnotherAccount", "the social account is linked to another account",
                     {{"accessToken", {"accessToken belongs to another account; set forceLink to move it"}}});
  // Reached when nobody holds the identity, or when forceLink allows it to be taken from its
  // holder.
  db().setSocialId(account, identity->userId);
  return ok();
}

// Shared by the two read operations, which differ in how they find the owner. `reader` is the
// logged-in account and `owner` the one whose data is read.
json BackendCore::userData(const json& body, const std::string& reader, const std::string& owner) {
  Fields f(body);
  std::vector<std::string> keys;
  // When "keys" is absent the vector stays empty, which asks the store for all keys.
  if (body.contains("keys")) {
    const json& k = body.at("keys");
    if (!k.is_array()) {
      f.shape("keys", "must be a list of texts");
    } else if (k.size() > config_.maxKeysPerRead) {
      f.param("keys", "must list at most " + std::to_string(config_.maxKeysPerRead) + " keys");
    } else {
      for (const auto& key : k) {
        if (!key.is_string()) {
          f.shape("keys", "must be a list of texts");
          // One message is enough for a wrongly typed list; entries after the first bad one are
          // not looked at.
          break;
        }
        keys.push_back(key.get<std::string>());
        f.checkText("keys", keys.back(), 1, config_.maxKeyBytes, true);
      }
      // An empty list asks for no keys, not for all of them.
      if (k.empty()) return ok({{"playFabId", owner}, {"data", json::object()}});
    }
  }
  if (json e = f.error(); !e.is_null()) return e;

  json data = json::object();
  // The last argument tells the store that somebody else is reading, so private records can be
  // held back.
  for (const auto& [key, record] : db().readData(owner, keys, reader != owner))
    data[key] = {{"value", record.value}, {"permission", permissionName(record.isPublic)}, {"lastUpdated", record.updated}};
  return ok({{"playFabId", owner}, {"data", std::move(data)}});
}

json BackendCore::opGetUserData(const json& body, const std::string& account) {
  Fields f(body);
  std::string owner = f.text("playFabId", false, 0, 64);
  if (json e = f.error(); !e.is_null()) return e;
  // An absent and an empty playFabId both mean the caller's own account.
  if (owner.empty()) owner = account;
  if (!db().accountExists(owner)) return accountNotFound("playFabId");
  return userData(body, account, owner);
}

json BackendCore::opGetUserDataByDisplayName(const json& body, const std::string& account) {
  Fields f(body);
  std::string name = f.text("displayName", true, 1, config_.maxDisplayNameBytes);
  if (json e = f.error(); !e.is_null()) return e;
  auto owner = db().accountByDisplayName(name);
  // A name that looks like one taken stands for that one (there cannot be two).
  if (!owner)
    if (auto normal = NormalizeDisplayName(name)) owner = db().accountByDisplayNameKey(DisplayNameKey(*normal));
  if (!owner) return errorBody("AccountNotFound", "no account has this display name", {{"displayName", {"displayName names no account here"}}});
  return userData(body, account, *owner);
}

json BackendCore::opUpdateUserData(const json& body, const std::string& account) {
  Fields f(body);
  std::string target = f.text("playFabId", false, 0, 64);
  std::string permission = f.text("permission", false, 0, 16);
  if (body.contains("permission") && permission != "Public" && permission != "Private")
    f.param("permission", "must be Public or Private");
  std::map<std::string, std::string> values;
  if (!body.contains("data") || !body.at("data").is_object()) {
    f.shape("data", "must be an object of key to text");
  } else if (body.at("data").size() > config_.maxKeysPerUpdate) {
    f.param("data", "must hold at most " + std::to_string(config_.maxKeysPerUpdate) + " keys");
  } else {
    for (const auto& [key, value] : body.at("data").items()) {
      if (!f.checkText("data", key, 1, config_.maxKeyBytes, true)) continue;
      if (!value.is_string()) {
        f.shape("data." + key, "must be a text");
        continue;
      }
      f.checkText("data." + key, value.get<std::string>(), 0, config_.maxValueBytes, false);
      values[key] = value.get<std::string>();
    }
  }
  if (json e = f.error(); !e.is_null()) return e;
  if (!target.empty() && target != account)
    return errorBody("NotAllowed", "an account writes only its own data", {{"playFabId", {"playFabId must be the logged-in account"}}});
  if (json e = RefuseClientKeys(values); !e.is_null()) return e;

  // The server-owned keys take none of the client's room.
  std::vector<std::string> serverKeys(ServerOwnedKeys().begin(), ServerOwnedKeys().end());
  size_t held = db().readData(account, serverKeys, false).size();
  if (!db().writeData(account, values, permission == "Public", now(), config_.maxKeysPerAccount + held))
    return errorBody("LimitExceeded", "an account holds at most " + std::to_string(config_.maxKeysPerAccount) + " keys",
                     {{"data", {"data would take the account past its key limit"}}});
  return ok();
}

json BackendCore::opUpdateDisplayName(const json& body, const std::string& account) {
  Fields f(body);
  std::string given = f.text("displayName", true, config_.minDisplayNameBytes, config_.maxDisplayNameBytes);
  if (json e = f.error(); !e.is_null()) return e;
  // Kept in its normal form; names that look alike are one name.
  std::string why;
  auto normal = NormalizeDisplayName(given, &why);
  if (!normal) f.param("displayName", why);
  else f.checkText("displayName", *normal, config_.minDisplayNameBytes, config_.maxDisplayNameBytes, true);
  if (json e = f.error(); !e.is_null()) return e;
  const std::string& name = *normal;
  auto taken = [] {
    return errorBody("NameNotAvailable", "the display name is taken", {{"displayName", {"displayName is used by another account"}}});
  };
  // Another account's ID is not a free name: display names stand for account IDs in lookups,
  // and "0" and "O", "1" and "l" look alike.
  std::string asId = upper(trimSpaces(name));
  if (asId != account && db().accountExists(asId)) return taken();
  for (const auto& id : AccountIdsLike(name))
    if (id != account && db().accountExists(id)) return taken();
  if (auto holder = db().accountByDisplayNameKey(DisplayNameKey(name)); holder && *holder != account) return taken();
  if (!db().setDisplayName(account, name)) return taken();
  return ok({{"playFabId", account}, {"displayName", name}});
}

json BackendCore::opGetDisplayName(const json& body, const std::string& account) {
  Fields f(body);
  std::string owner = f.text("playFabId", false, 0, 64);
  if (json e = f.error(); !e.is_null()) return e;
  if (owner.empty()) owner = account;
  if (!db().accountExists(owner)) return accountNotFound("playFabId");
  return ok({{"playFabId", owner}, {"displayName", db().displayNameOf(owner)}});
}

// Maps the social network's friends to accounts here and drops those who have none. Without a
// verifier or a linked identity the list is empty.
std::vector<std::string> BackendCore::socialFriends(const std::string& account) {
  std::vector<std::string> out;
  auto mine = db().socialIdOf(account);
  if (!social_ || !mine) return out;
  // Starting with the account itself keeps it out of its own list; the set also drops an account
  // that turns up twice.
  std::set<std::string> seen{account};
  for (const auto& socialId : social_->friendsOf(*mine)) {
    // The limit counts accounts found and not social IDs tried, so friends without an account use
    // up no places.
    if (out.size() >= config_.maxFriends) break;
    if (auto friendAccount = db().accountBySocialId(socialId); friendAccount && seen.insert(*friendAccount).second)
      out.push_back(*friendAccount);
  }
  return out;
}

bool BackendCore::listsAsFriend(const std::string& owner, const std::string& other) {
  if (owner.empty() || other.empty() || owner == other) return false;
  auto check = [&] {
    auto added = db().friendsOf(owner);
    if (std::find(added.begin(), added.end(), other) != added.end()) return true;
    if (!social_) return false;
    auto mine = db().socialIdOf(owner);
    auto theirs = db().socialIdOf(other);
    if (!mine || !theirs || db().hiddenFriends(owner).count(other)) return false;
    auto friends = social_->friendsOf(*mine);
    return std::find(friends.begin(), friends.end(), *theirs) != friends.end();
  };
  try {
    if (openReader_) {
      auto reader = takeReader();
      bool yes;
      {
        ActiveStore active(*reader);
        reader->beginRead();
        yes = check();
        reader->endRead();
      }
      returnReader(std::move(reader));
      return yes;
    }
    std::lock_guard lock(mu_);
    ActiveStore active(*store_);
    return check();
  } catch (const std::exception&) {
    return false;
  }
}

json BackendCore::opGetFriends(const json& body, const std::string& account) {
  Fields f(body);
  bool includeSocial = f.flag("includeSocialFriends");
  if (json e = f.error(); !e.is_null()) return e;

  json friends = json::array();
  std::set<std::string> listed;
  auto entry = [&](const std::string& id, bool social) {
    listed.insert(id);
    friends.push_back({{"playFabId", id}, {"displayName", db().displayNameOf(id)}, {"social", social}});
  };
  // Stored friends go first. Somebody who is also a social friend is then already in `listed` and
  // appears once, with "social" false.
  for (const auto& id : db().friendsOf(account)) entry(id, false);
  if (includeSocial) {
    // Just the social entries are filtered by the hidden set; a stored friend is listed even if
    // hidden.
    auto hidden = db().hiddenFriends(account);
    for (const auto& id : socialFriends(account))
      if (!listed.count(id) && !hidden.count(id)) entry(id, true);
  }
  return ok({{"friends", std::move(friends)}});
}

json BackendCore::opAddFriend(const json& body, const std::string& account) {
  Fields f(body);
  std::string id = f.text("playFabId", true, 1, 64);
  if (json e = f.error(); !e.is_null()) return e;
  if (id == account) return errorBody("InvalidFriend", "an account cannot befriend itself", {{"playFabId", {"playFabId is the logged-in account"}}});
  if (double wait = friendRequests_.take(account, double(now())); wait > 0)
    return RateLimitedBody("friendRequestsPerAccount", "friend requests from this account", wait);
  if (!db().accountExists(id)) return accountNotFound("playFabId");
  switch (db().addFriend(account, id, now(), config_.maxFriends)) {
    case FriendAdd::Added: return ok({{"created", true}});
    case FriendAdd::Existed: return ok({{"created", false}});
    case FriendAdd::Full: break;
  }
  return errorBody("LimitExceeded", "an account has at most " + std::to_string(config_.maxFriends) + " friends",
                   {{"playFabId", {"the friends list is full"}}});
}

json BackendCore::opRemoveFriend(const json& body, const std::string& account) {
  Fields f(body);
  std::string id = f.text("playFabId", true, 1, 64);
  if (json e = f.error(); !e.is_null()) return e;
  if (!db().accountExists(id)) return accountNotFound("playFabId");
  // The social list is worked out afresh, since such friends are not stored as friends. One person
  // can be in both lists: removing just the stored entry would let opGetFriends show the same
  // account again as a social friend.
  auto social = socialFriends(account);
  bool isSocial = std::find(social.begin(), social.end(), id) != social.end();
  bool removed = db().removeFriend(account, id);
  // A social network friend cannot be unfriended here; it is left out of this list instead.
  if (isSocial) db().hideFriend(account, id);
  // An error only when neither list had the account. Removing a social friend again succeeds,
  // because the social network still names that friend.
  if (!removed && !isSocial) return errorBody("FriendNotFound", "not a friend", {{"playFabId", {"playFabId is not on the friends list"}}});
  return ok();
}

json BackendCore::opGetServiceToken(const json& body, const std::string& account) {
  Fields f(body);
  std::string appId = f.text("appId", true, 1, config_.maxAppIdBytes);
  if (json e = f.error(); !e.is_null()) return e;
  const auto& allowed = config_.allowedAppIds;
  // Checked against the configured list before signing, so an unknown application never gets a
  // token. With an empty list all requests are refused.
  if (std::find(allowed.begin(), allowed.end(), appId) == allowed.end())
    return errorBody("AppNotAllowed", "no tokens are issued for this application", {{"appId", {"appId is not a service of this backend"}}});
  // The expiry is part of the signed content and is also returned beside the token, so the client
  // can tell when to ask for a new one.
  int64_t expires = now() + config_.tokenTtlSeconds;
  return ok({{"token", SignToken(config_.tokenSecret, {account, appId, expires})}, {"expires", expires}});
}

// Uses neither argument, but as one of the session operations it still needs a valid login.
json BackendCore::opGetServerTime(const json&, const std::string&) { return ok({{"unixSeconds", now()}}); }

}  // namespace srv
