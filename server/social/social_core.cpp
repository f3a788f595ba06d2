#include "server/social/social_core.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <fstream>
#include <sstream>

#include "common/core/fields.h"
#include "server/common/token.h"
#include "server/common/text.h"
#include "server/social/avatar.h"

namespace srv {

namespace {

// Login grants these names when asked; other names come back as declined and do not fail the
// login.
const std::set<std::string> kKnownPermissions = {"public_profile", "email", "user_friends"};
constexpr size_t kMaxPermissions = 20;
constexpr size_t kMaxNameBytes = 100;
constexpr size_t kMaxIdBytes = 64;
constexpr size_t kPictureCacheEntries = 256;
constexpr int kDefaultPicture = 50;  // a picture field without a size
constexpr int kDefaultFriendsLimit = 25;

using msg::HasText;
using msg::TextField;

// The narrow character set matters beyond tidiness: pictureUrl puts the ID into an address
// unescaped, picturePNG cuts it out again without decoding, and the cache key relies on "@" not
// being part of an ID.
bool validId(const std::string& id) {
  if (id.empty() || id.size() > kMaxIdBytes) return false;
  return std::all_of(id.begin(), id.end(), [](unsigned char c) { return std::isalnum(c) || c == '_' || c == '-' || c == '.'; });
}

bool isHttpUrl(const std::string& s, size_t maxBytes) {
  if (s.size() > maxBytes) return false;
  // The prefix is the length of the matched scheme, or 0 for neither. The match is case-sensitive,
  // and an address with nothing after the scheme is refused.
  size_t prefix = s.rfind("https://", 0) == 0 ? 8 : s.rfind("http://", 0) == 0 ? 7 : 0;
  if (prefix == 0 || s.size() == prefix) return false;
  // Spaces, control characters and DEL are refused; bytes above 127 pass.
  return std::none_of(s.begin(), s.end(), [](unsigned char c) { return c <= ' ' || c == 127; });
}

std::optional<int> parseInt(const std::string& s) {
  int v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  // The whole text must be the number: "12px", "+5", " 5" and values beyond the range of int all
  // yield nothing.
  if (ec != std::errc() || p != s.data() + s.size() || s.empty()) return std::nullopt;
  return v;
}

// Malformed escapes are kept as they stand instead of failing: "a%20b+c" becomes "a b c", while
// "50%" stays "50%".
std::string urlDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && std::isxdigit((unsigned char)s[i + 1]) && std::isxdigit((unsigned char)s[i + 2])) {
      out += char(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

// Splits at "&" and "=" before decoding, so an encoded %26 or %3D inside a value remains part of
// that value. When a name occurs twice the last one wins, and a name without "=" gets an empty
// value.
std::map<std::string, std::string> queryParams(const std::string& qs) {
  std::map<std::string, std::string> out;
  std::stringstream ss(qs);
  std::string part;
  while (std::getline(ss, part, '&')) {
    if (part.empty()) continue;
    auto eq = part.find('=');
    out[urlDecode(part.substr(0, eq))] = eq == std::string::npos ? std::string() : urlDecode(part.substr(eq + 1));
  }
  return out;
}

struct Field {
  std::string name;
  std::map<std::string, std::string> modifiers;  // picture.width(200) -> {"width": "200"}
};

// "id,name,picture.width(100).height(100)"; false on a malformed list.
bool parseFields(const std::string& text, std::vector<Field>& out) {
  std::vector<std::string> parts;
  std::string cur;
  int depth = 0;
  for (char c : text) {
    if (c == '(') ++depth;
    // Catches a closing bracket that comes before its opening one; brackets left open are caught
    // after the loop.
    if (c == ')' && --depth < 0) return false;
    // Only commas outside brackets separate fields. Spaces are dropped everywhere, so "id, name"
    // reads like "id,name".
    if (c == ',' && depth == 0) {
      parts.push_back(cur);
      cur.clear();
    } else if (c != ' ') {
      cur += c;
    }
  }
  if (depth != 0) return false;
  parts.push_back(cur);
  auto isWord = [](char c) { return std::islower((unsigned char)c) || c == '_'; };
  for (auto& p : parts) {
    Field f;
    size_t i = 0;
    while (i < p.size() && isWord(p[i])) f.name += p[i++];
    // Also refuses an empty list and stray commas such as "id,,name", since each leaves a part
    // without a name.
    if (f.name.empty()) return false;
    // Each round consumes one ".word(argument)". For "picture.width(100).height(80)" the first
    // round stores width = "100" and leaves i on the second dot. The argument stays text here;
    // userObject decides which modifiers and values are valid.
    while (i < p.size()) {
      if (p[i++] != '.') return false;
      std::string mod;
      while (i < p.size() && isWord(p[i])) mod += p[i++];
      if (mod.empty() || i >= p.size() || p[i++] != '(') return false;
      auto close = p.find(')', i);
      if (close == std::string::npos) return false;
      f.modifiers[mod] = p.substr(i, close - i);
      i = close + 1;
    }
    out.push_back(std::move(f));
  }
  return true;
}

// Colons are skipped, so "0a:ff" and "0aff" both give two bytes. Nothing is returned for no
// digits, an odd number of them or a character that is not hexadecimal.
std::optional<std::string> hexDecode(const std::string& hex) {
  std::string digits;
  for (char c : hex)
    if (c != ':') digits += c;
  if (digits.empty() || digits.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < digits.size(); i += 2) {
    if (!std::isxdigit((unsigned char)digits[i]) || !std::isxdigit((unsigned char)digits[i + 1])) return std::nullopt;
    out += char(std::stoi(digits.substr(i, 2), nullptr, 16));
  }
  return out;
}

json invalidToken() { return errorBody("InvalidToken", "the access token is invalid or has expired"); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Passwords

std::string HashSocialPassword(const std::string& password, int iterations) {
  // The result is empty when the random source or the derivation fails. Callers must check for
  // that before storing it, because an empty hash on an account means that it has no password.
  unsigned char salt[16], key[32];
  if (RAND_bytes(salt, sizeof salt) != 1 ||
      PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), salt, sizeof salt, iterations, EVP_sha256(), sizeof key, key) != 1)
    return {};
  // The salt and iteration count travel with the key, so CheckSocialPassword can repeat the
  // derivation, and hashes made with different counts can exist side by side.
  return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + HexEncode(salt, sizeof salt) + "$" + HexEncode(key, sizeof key);
}

// Derives a key from the given password with the stored salt, iteration count and key length, then
// compares the two keys. A hash that does not parse counts as a wrong password.
bool CheckSocialPassword(const std::string& password, const std::string& hash) {
  std::vector<std::string> parts;
  std::stringstream ss(hash);
  std::string part;
  while (std::getline(ss, part, '$')) parts.push_back(part);
  if (parts.size() != 4 || parts[0] != "pbkdf2-sha256") return false;
  auto iterations = parseInt(parts[1]);
  auto salt = hexDecode(parts[2]);
  auto key = hexDecode(parts[3]);
  // The upper bounds limit how much work one stored hash can demand of a login. They also
  // guarantee that the casts to int below fit the key length.
  if (!iterations || *iterations < 1000 || *iterations > 10'000'000 || !salt || !key || key->size() > 64) return false;
  std::string derived(key->size(), '\0');
  if (PKCS5_PBKDF2_HMAC(password.data(), int(password.size()), reinterpret_cast<const unsigned char*>(salt->data()),
                        int(salt->size()), *iterations, EVP_sha256(), int(derived.size()),
                        reinterpret_cast<unsigned char*>(derived.data())) != 1)
    return false;
  // The comparison takes the same time wherever the first difference lies; a plain == could stop
  // early and reveal how much matched.
  return CRYPTO_memcmp(derived.data(), key->data(), key->size()) == 0;
}

namespace {
// Checks the form only, so a mistyped hash is reported when the account is added. An empty hash
// passes as "no password"; the iteration and key limits are applied by CheckSocialPassword.
bool wellFormedHash(const std::string& hash) {
  if (hash.empty()) return true;
  std::vector<std::string> parts;
  std::stringstream ss(hash);
  std::string part;
  while (std::getline(ss, part, '$')) parts.push_back(part);
  return parts.size() == 4 && parts[0] == "pbkdf2-sha256" && parseInt(parts[1]) && hexDecode(parts[2]) && hexDecode(parts[3]);
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// Accounts

std::vector<SocialAccount> SocialCore::DemoAccounts() {
  std::vector<std::string> ids = {"100001", "100002", "100003", "100004"};
  std::vector<std::string> names = {"Anna Lind", "Bruno Costa", "Chen Wei", "Dara Okafor"};
  std::vector<SocialAccount> out;
  for (size_t i = 0; i < ids.size(); ++i) {
    SocialAccount a{ids[i], names[i], {}, {}};
    // Each account names only those before it: 100003 lists 100001 and 100002. addAccountsLocked
    // makes friendships mutual, so all four end up as friends of one another.
    for (size_t j = 0; j < i; ++j) a.friends.push_back(ids[j]);
    out.push_back(a);
  }
  return out;
}

SocialCore::SocialCore(SocialConfig config)
    : config_(std::move(config)),
      loginsByAddress_(config_.loginsPerAddress),
      loginsByAccount_(config_.loginsPerAccount),
      passwordsFromAddress_(1, config_.passwordBackoffSeconds),
      passwordsByAccount_(1, config_.passwordBackoffSeconds > 0 ? std::min(config_.passwordBackoffSeconds, kAccountBackoffSeconds) : 0) {
  secret_ = config_.tokenSecret.empty() ? RandomHex(32) : config_.tokenSecret;
  if (config_.demoAccounts) addAccountsLocked(DemoAccounts());
  if (!config_.accountsFile.empty()) loadError_ = loadAccountsFile(config_.accountsFile);
}

int64_t SocialCore::now() const { return config_.now ? config_.now() : UnixNow(); }

// Returns an empty text on success, otherwise the reason. loadAccountsFile ends here too, so it
// must be called without the lock held.
std::string SocialCore::addAccounts(const std::vector<SocialAccount>& accounts) {
  std::lock_guard lock(mu_);
  return addAccountsLocked(accounts);
}

// The caller must hold mu_. All checks over the whole batch come before the first change, so a
// refused batch leaves the accounts as they were.
std::string SocialCore::addAccountsLocked(const std::vector<SocialAccount>& accounts) {
  std::set<std::string> batch;
  for (auto& a : accounts) {
    if (!validId(a.id)) return "account ID \"" + CutText(a.id, 80) + "\" is empty, too long or has characters other than letters, digits, _ - .";
    // The batch set catches an ID that occurs twice within this call, which accounts_ cannot show
    // yet.
    if (accounts_.count(a.id) || !batch.insert(a.id).second) return "account ID " + a.id + " is used twice";
    if (a.name.empty() || a.name.size() > kMaxNameBytes) return "account " + a.id + ": the name must have 1 to 100 bytes";
    if (!wellFormedHash(a.passwordHash)) return "account " + a.id + ": passwordHash is not pbkdf2-sha256$<iterations>$<salt hex>$<key hex>";
  }
  // This needs its own pass after the batch is complete, because an account may name a friend
  // listed further down. Naming oneself is refused.
  for (auto& a : accounts)
    for (auto& f : a.friends)
      if (f == a.id || (!accounts_.count(f) && !batch.count(f))) return "account " + a.id + ": unknown friend " + CutText(f, 80);

  for (auto& a : accounts) {
    // The account starts with no friends of its own; the links are added only once every account
    // of the batch exists, since befriend would otherwise create empty entries through operator[].
    accounts_[a.id] = Account{a, {}};
    order_.push_back(a.id);
  }
  // Adding a link that already exists does nothing. If A lists B and B lists A, befriend runs four
  // times, yet each ends with the other once.
  auto befriend = [this](const std::string& x, const std::string& y) {
    auto& list = accounts_[x].friends;
    if (std::find(list.begin(), list.end(), y) == list.end()) list.push_back(y);
  };
  for (auto& a : accounts)
    for (auto& f : a.friends) {
      befriend(a.id, f);
      befriend(f, a.id);
    }
  return {};
}

std::string SocialCore::loadAccountsFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return "cannot read the accounts file";
  std::stringstream ss;
  ss << in.rdbuf();
  // With exceptions turned off, broken JSON comes back as a discarded value, which the next check
  // turns into an error text.
  json doc = json::parse(ss.str(), nullptr, false);
  if (doc.is_discarded() || !doc.is_object() || !doc.contains("accounts") || !doc.at("accounts").is_array())
    return "the accounts file must be JSON of the form {\"accounts\": [...]}";
  std::vector<SocialAccount> accounts;
  for (const auto& e : doc.at("accounts")) {
    if (!e.is_object() || !HasText(e, "id") || !HasText(e, "name")) return "every account needs a text \"id\" and \"name\"";
    SocialAccount a{e.at("id").get<std::string>(), e.at("name").get<std::string>(), {}, {}};
    if (e.contains("friends")) {
      if (!e.at("friends").is_array()) return "account " + a.id + ": \"friends\" must be a list of IDs";
      for (const auto& f : e.at("friends")) {
        if (!f.is_string()) return "account " + a.id + ": \"friends\" must be a list of IDs";
        a.friends.push_back(f.get<std::string>());
      }
    }
    if (e.contains("passwordHash")) {
      if (!HasText(e, "passwordHash")) return "account " + a.id + ": \"passwordHash\" must be a text";
      a.passwordHash = e.at("passwordHash").get<std::string>();
    }
    accounts.push_back(std::move(a));
  }
  return addAccounts(accounts);
}

// IDs come in the order they were added. That order also decides the default account in opLogin.
std::vector<std::string> SocialCore::accountIds() const {
  std::lock_guard lock(mu_);
  return order_;
}

// Returns a copy, so the caller can read the records after the lock is released.
std::vector<SocialCore::AppRequestRecord> SocialCore::appRequests() const {
  std::lock_guard lock(mu_);
  return {appRequests_.begin(), appRequests_.end()};
}

// Expired entries are removed only during a logout, so the count can include tokens that are
// already past their time. Logouts recorded for a whole account are not part of it.
size_t SocialCore::revokedTokenCount() const {
  std::lock_guard lock(mu_);
  return revoked_.size();
}

std::vector<SocialCore::ShareRecord> SocialCore::shares() const {
  std::lock_guard lock(mu_);
  return {shares_.begin(), shares_.end()};
}

// ---------------------------------------------------------------------------------------------
// Tokens

std::string SocialCore::issueToken(const std::string& userId, const std::vector<std::string>& permissions, int64_t expires) {
  // The random "n" makes two tokens differ even when user, permissions and expiry are equal.
  // Without it they would share a signature, and revoking one would revoke both.
  json payload = {{"uid", userId}, {"perms", permissions}, {"exp", expires}, {"n", RandomHex(8)}};
  std::string p = Base64UrlEncode(payload.dump());
  // The signature covers the encoded text, not the JSON, so readToken can verify it before
  // decoding anything.
  return p + "." + Base64UrlEncode(HmacSha256(secret_, p));
}

// The caller must hold mu_, because the revocations and accounts are read here. Yields nothing for
// a token that is malformed, wrongly signed, expired, logged out or for an account that does not
// exist.
std::optional<SocialCore::TokenInfo> SocialCore::readToken(const std::string& token) const {
  auto dot = token.find('.');
  // Exactly one dot is accepted. opLogout depends on this when it takes everything after the first
  // dot as the signature.
  if (dot == std::string::npos || token.find('.', dot + 1) != std::string::npos) return std::nullopt;
  std::string p = token.substr(0, dot), sig = token.substr(dot + 1);
  std::string expected = Base64UrlEncode(HmacSha256(secret_, p));
  // The lengths must be compared first, since CRYPTO_memcmp reads the same number of bytes from
  // both sides.
  if (sig.size() != expected.size() || CRYPTO_memcmp(sig.data(), expected.data(), sig.size()) != 0) return std::nullopt;
  auto text = Base64UrlDecode(p);
  if (!text) return std::nullopt;
  json payload = json::parse(*text, nullptr, false);
  if (payload.is_discarded() || !payload.is_object() || !HasText(payload, "uid") || !payload.contains("exp") ||
      !payload.at("exp").is_number_integer() || !payload.contains("perms") || !payload.at("perms").is_array())
    return std::nullopt;
  TokenInfo info{payload.at("uid").get<std::string>(), {}, payload.at("exp").get<int64_t>()};
  for (const auto& v : payload.at("perms"))
    if (v.is_string()) info.permissions.push_back(v.get<std::string>());
  // A token is void from its expiry second on: with exp 1000 it works at 999 and not at 1000. The
  // account check lets callers use accounts_.at on the returned user ID without it throwing.
  if (info.expires <= now() || revoked_.count(sig) || !accounts_.count(info.userId)) return std::nullopt;
  if (auto until = loggedOutUntil_.find(info.userId); until != loggedOutUntil_.end() && info.expires <= until->second)
    return std::nullopt;
  return info;
}

std::optional<SocialIdentity> SocialCore::checkAccessToken(const std::string& accessToken) {
  std::lock_guard lock(mu_);
  auto info = readToken(accessToken);
  if (!info) return std::nullopt;
  return SocialIdentity{info->userId, accounts_.at(info->userId).data.name};
}

std::vector<std::string> SocialCore::friendsOf(const std::string& socialUserId) {
  std::lock_guard lock(mu_);
  auto it = accounts_.find(socialUserId);
  // An unknown ID gives an empty list, the same answer as an account without friends.
  return it == accounts_.end() ? std::vector<std::string>{} : it->second.friends;
}

bool SocialCore::appRequestSent(const std::string& requestId, const std::string& fromUserId, const std::string& toUserId) {
  std::lock_guard lock(mu_);
  return std::any_of(appRequests_.begin(), appRequests_.end(), [&](const AppRequestRecord& r) {
    return r.id == requestId && r.from == fromUserId && std::find(r.to.begin(), r.to.end(), toUserId) != r.to.end();
  });
}

// ---------------------------------------------------------------------------------------------
// Requests

json SocialCore::handle(const std::string& op, const json& body, const std::string& session) {
  return handleFrom(op, body, session, {});
}

json SocialCore::handleFrom(const std::string& op, const json& body, const std::string& session,
                            const RequestContext& context) {
  if (!body.is_object()) return errorBody("BadRequest", "the request body must be an object");
  if (op == "init") return opInit(session);
  if (op == "login") return opLogin(body, context.address);
  if (op == "logout") return opLogout(session);
  if (op == "graph") return opGraph(body, session);
  if (op == "shareLink") return opShareLink(body, session);
  if (op == "appRequest") return opAppRequest(body, session);
  return errorBody("UnknownOperation", "no operation \"" + CutText(op, 64) + "\"");
}

// A missing, expired or revoked session is not an error here: the answer is still ok, with a null
// token, and the client can go on to log in.
json SocialCore::opInit(const std::string& session) {
  std::lock_guard lock(mu_);
  json out = {{"ok", true}, {"token", nullptr}};
  if (session.empty()) return out;
  if (auto info = readToken(session))
    out["token"] = {{"accessToken", session}, {"userId", info->userId}, {"permissions", info->permissions}, {"expires", info->expires}};
  return out;
}

json SocialCore::opLogin(const json& body, const std::string& address) {
  const double t = double(now());
  if (double wait = loginsByAddress_.take(address, t); wait > 0)
    return RateLimitedBody("loginsPerAddress", "logins from this address", wait);
  std::vector<std::string> asked;
  if (body.contains("permissions")) {
    const json& p = body.at("permissions");
    if (!p.is_array() || p.size() > kMaxPermissions) return errorBody("BadRequest", "\"permissions\" must be a list of at most 20 names");
    for (const auto& v : p) {
      if (!v.is_string() || v.get<std::string>().empty() || v.get<std::string>().size() > 64)
        return errorBody("BadRequest", "every permission must be a name of 1 to 64 bytes");
      asked.push_back(v.get<std::string>());
    }
  }
  if (body.contains("account") && !HasText(body, "account")) return errorBody("BadRequest", "\"account\" must be a text");
  if (body.contains("password") && !HasText(body, "password")) return errorBody("BadRequest", "\"password\" must be a text");
  std::string account = TextField(body, "account");
  const std::string password = TextField(body, "password");

  std::string hash;
  {
    std::lock_guard lock(mu_);
    if (account.empty() && !order_.empty()) account = order_.front();
    auto it = accounts_.find(account);
    if (it == accounts_.end()) return errorBody("LoginFailed", "unknown account or wrong password");
    hash = it->second.data.passwordHash;
  }
  if (double wait = loginsByAccount_.take(account, t); wait > 0)
    return RateLimitedBody("loginsPerAccount", "logins into this account", wait);
  if (!hash.empty()) {
    // While a back-off runs the password is not even looked at: waiting is the only way on.
    const std::string pair = account + "\n" + address;
    double wait = std::max(passwordsByAccount_.wait(account, t), passwordsFromAddress_.wait(pair, t));
    if (wait > 0) return RateLimitedBody("passwordBackoff", "wrong passwords", wait);
    // Key stretching is slow on purpose: keep it outside the lock.
    if (!CheckSocialPassword(password, hash)) {
      passwordsByAccount_.failed(account, t);
      passwordsFromAddress_.failed(pair, t);
      return errorBody("LoginFailed", "unknown account or wrong password");
    }
    passwordsByAccount_.succeeded(account);
    passwordsFromAddress_.succeeded(pair);
  }

  std::vector<std::string> granted = {"public_profile"}, declined;
  for (auto& a : asked) {
    auto& list = kKnownPermissions.count(a) ? granted : declined;
    if (std::find(list.begin(), list.end(), a) == list.end()) list.push_back(a);
  }
  std::lock_guard lock(mu_);
  if (!accounts_.count(account)) return errorBody("LoginFailed", "unknown account or wrong password");
  int64_t expires = now() + config_.tokenTtlSeconds;
  // A token must outlive a logout of all the account's tokens, or it would be void at once.
  if (auto until = loggedOutUntil_.find(account); until != loggedOutUntil_.end()) expires = std::max(expires, until->second + 1);
  std::string token = issueToken(account, granted, expires);
  appUsers_.insert(account);
  return {{"ok", true}, {"accessToken", token}, {"userId", account}, {"permissions", granted},
          {"declinedPermissions", declined}, {"expires", expires}};
}

json SocialCore::opLogout(const std::string& session) {
  std::lock_guard lock(mu_);
  auto info = readToken(session);
  if (!info) return invalidToken();
  int64_t t = now();
  // Entries whose time has passed can go, because readToken refuses those tokens by their expiry
  // alone. Doing this first also frees room before the limit is tested.
  std::erase_if(revoked_, [t](const auto& e) { return e.second <= t; });
  std::erase_if(loggedOutUntil_, [t](const auto& e) { return e.second <= t; });
  // While there is room, only this session ends. At the limit the logout ends all sessions of the
  // account instead, which needs just one entry per account however many tokens it has.
  if (revoked_.size() < config_.maxRevokedTokens) {
    // The key is the part after the dot, the same text readToken looks up as the signature.
    revoked_[session.substr(session.find('.') + 1)] = info->expires;
  } else {
    // Tokens carry their expiry, and every token of a process lives equally long: all of the
    // account's tokens issued so far expire by the latest of this one and those before it.
    auto& until = loggedOutUntil_[info->userId];
    // With t = 1000, a lifetime of 3600 and a token expiring at 2000, until becomes 4600 and voids
    // the account's tokens expiring by then. A login in the same second would also get 4600, so
    // opLogin raises it to 4601.
    until = std::max({until, info->expires, t + config_.tokenTtlSeconds});
  }
  return {{"ok", true}};
}

// picturePNG reads this form back, so path, suffix and parameter names must change in both places.
std::string SocialCore::pictureUrl(const std::string& id, int width, int height) const {
  return config_.pictureBaseUrl + "/pictures/" + id + ".png?width=" + std::to_string(width) + "&height=" + std::to_string(height);
}

// Failure is reported through error, which stays null on success; callers must test it before
// using the result. The ID is included even when the fields do not ask for it.
json SocialCore::userObject(const Account& a, const std::string& fieldsText, json& error) const {
  std::vector<Field> fields;
  if (!parseFields(fieldsText, fields)) {
    error = errorBody("BadParameter", "malformed \"fields\"");
    return {};
  }
  json out = {{"id", a.data.id}};
  for (auto& f : fields) {
    if (f.name == "id" || f.name == "name") {
      if (!f.modifiers.empty()) {
        error = errorBody("BadParameter", "field " + f.name + " takes no modifiers");
        return {};
      }
      if (f.name == "name") out["name"] = a.data.name;
    } else if (f.name == "picture") {
      int size[2] = {0, 0};
      for (auto& [mod, arg] : f.modifiers) {
        auto v = parseInt(arg);
        int slot = mod == "width" ? 0 : mod == "height" ? 1 : -1;
        // A modifier other than width or height leaves the slot at -1 and is refused together with
        // missing, malformed and out-of-range numbers.
        if (slot < 0 || !v || *v < 1 || *v > config_.maxPictureSize) {
          error = errorBody("BadParameter", "picture takes width(n) and height(n), n from 1 to " + std::to_string(config_.maxPictureSize));
          return {};
        }
        size[slot] = *v;
      }
      // One given side sets the other: width(100) gives 100 x 100, height(80) gives 80 x 80, both
      // are kept as given, and neither gives 50 x 50.
      int w = size[0] ? size[0] : size[1] ? size[1] : kDefaultPicture;
      int h = size[1] ? size[1] : w;
      out["picture"] = {{"data", {{"width", w}, {"height", h}, {"is_silhouette", false}, {"url", pictureUrl(a.data.id, w, h)}}}};
    } else {
      error = errorBody("UnknownField", "(#100) Tried accessing nonexisting field (" + CutText(f.name, 64) + ")");
      return {};
    }
  }
  return out;
}

// The query looks like an address without a host, such as "/me/friends?fields=name&limit=5". The
// leading slash is optional, and trailing slashes are dropped.
json SocialCore::opGraph(const json& body, const std::string& session) {
  if (!HasText(body, "query")) return errorBody("BadRequest", "\"query\" must be a text");
  std::string query = body.at("query").get<std::string>();
  if (query.empty() || query.size() > config_.maxQueryBytes) return errorBody("BadRequest", "the query is empty or too long");

  std::lock_guard lock(mu_);
  auto info = readToken(session);
  if (!info) return invalidToken();
  // The reference points into accounts_, so it may be used only while the lock is held, which here
  // is until the method returns.
  const Account& me = accounts_.at(info->userId);

  if (query[0] == '/') query.erase(0, 1);
  auto q = query.find('?');
  std::string path = query.substr(0, q);
  auto params = queryParams(q == std::string::npos ? std::string() : query.substr(q + 1));
  while (!path.empty() && path.back() == '/') path.pop_back();
  // The default applies only when the parameter is absent; an empty "fields=" reaches parseFields
  // and is refused as malformed.
  std::string fields = params.count("fields") ? params["fields"] : "id,name";

  json error;
  if (path == "me") {
    json out = userObject(me, fields, error);
    if (!error.is_null()) return error;
    out["ok"] = true;
    return out;
  }
  if (path == "me/invitable_friends" || path == "me/friends") {
    int limit = kDefaultFriendsLimit;
    if (params.count("limit")) {
      auto v = parseInt(params["limit"]);
      if (!v || *v < 1 || *v > config_.maxFriendsLimit)
        return errorBody("BadParameter", "limit must be from 1 to " + std::to_string(config_.maxFriendsLimit));
      limit = *v;
    }
    // Invitable friends do not play yet; friends do.
    bool wantPlayers = path == "me/friends";
    json data = json::array();
    for (auto& id : me.friends) {
      if (int(data.size()) >= limit) break;
      // Friends of the other kind are skipped before they count, so the limit applies to the
      // entries returned and not to those looked at.
      if (bool(appUsers_.count(id)) != wantPlayers) continue;
      json entry = userObject(accounts_.at(id), fields, error);
      // One bad field fails the whole list. With no matching friends userObject never runs, so the
      // fields go unchecked and the answer is an empty list.
      if (!error.is_null()) return error;
      data.push_back(std::move(entry));
    }
    return {{"ok", true}, {"data", data}};
  }
  return errorBody("UnknownPath", "(#803) unknown path " + CutText(path, 64));
}

// The content is validated before the lock is taken and the session is read, so a malformed share
// gets its own error even when the session is invalid as well.
json SocialCore::opShareLink(const json& body, const std::string& session) {
  for (const char* f : {"url", "title", "description", "picture"})
    if (body.contains(f) && !HasText(body, f)) return errorBody("BadRequest", std::string("\"") + f + "\" must be a text");
  ShareRecord r{{}, {}, TextField(body, "url"), TextField(body, "title"), TextField(body, "description"), TextField(body, "picture"), 0};
  if (!isHttpUrl(r.url, config_.maxUrlBytes)) return errorBody("BadParameter", "\"url\" must be an http or https address");
  if (!r.picture.empty() && !isHttpUrl(r.picture, config_.maxUrlBytes))
    return errorBody("BadParameter", "\"picture\" must be an http or https address");
  if (r.title.size() > config_.maxTitleBytes || r.description.size() > config_.maxMessageBytes)
    return errorBody("TooLarge", "the title or the description is too long");

  std::lock_guard lock(mu_);
  auto info = readToken(session);
  if (!info) return invalidToken();
  r.id = RandomHex(8);
  r.from = info->userId;
  r.time = now();
  // Only the newest maxKeptShares records stay; the oldest leave from the front.
  shares_.push_back(r);
  while (shares_.size() > config_.maxKeptShares) shares_.pop_front();
  // Shares made through the share dialog carry no post identifier.
  return {{"ok", true}, {"completed", true}};
}

json SocialCore::opAppRequest(const json& body, const std::string& session) {
  for (const char* f : {"message", "title"})
    if (body.contains(f) && !HasText(body, f)) return errorBody("BadRequest", std::string("\"") + f + "\" must be a text");
  AppRequestRecord r{{}, {}, TextField(body, "message"), TextField(body, "title"), {}, 0};
  if (r.message.empty() || r.message.size() > config_.maxMessageBytes)
    return errorBody("BadParameter", "\"message\" must have 1 to " + std::to_string(config_.maxMessageBytes) + " bytes");
  if (r.title.size() > config_.maxTitleBytes) return errorBody("TooLarge", "the title is too long");
  if (!body.contains("to") || !body.at("to").is_array() || body.at("to").empty() ||
      body.at("to").size() > config_.maxAppRequestRecipients)
    return errorBody("BadParameter", "\"to\" must list 1 to " + std::to_string(config_.maxAppRequestRecipients) + " user IDs");
  for (const auto& v : body.at("to")) {
    if (!v.is_string()) return errorBody("BadParameter", "\"to\" must list user IDs");
    // Repeats are dropped and the first order is kept: "a", "b", "a" becomes "a", "b". The
    // recipient limit above applies to the list as sent, repeats included.
    if (std::find(r.to.begin(), r.to.end(), v.get<std::string>()) == r.to.end()) r.to.push_back(v.get<std::string>());
  }

  std::lock_guard lock(mu_);
  auto info = readToken(session);
  if (!info) return invalidToken();
  const auto& friends = accounts_.at(info->userId).friends;
  // One recipient who is not a friend refuses the whole request, and nothing is recorded. This
  // runs under the same lock as the session check, so the friends list cannot change in between.
  for (auto& id : r.to)
    if (std::find(friends.begin(), friends.end(), id) == friends.end())
      return errorBody("NotAFriend", "requests go to friends only: " + CutText(id, 64) + " is not one");
  r.id = RandomHex(8);
  r.from = info->userId;
  r.time = now();
  appRequests_.push_back(r);
  while (appRequests_.size() > config_.maxKeptAppRequests) appRequests_.pop_front();
  return {{"ok", true}, {"request", r.id}, {"to", r.to}};
}

// ---------------------------------------------------------------------------------------------
// Pictures

std::optional<std::vector<uint8_t>> SocialCore::picturePNG(const std::string& address) {
  // Takes either a full address as built by pictureUrl or just its path, and yields nothing for a
  // malformed address, a bad size or an unknown account.
  std::string s = address;
  if (!config_.pictureBaseUrl.empty() && s.rfind(config_.pictureBaseUrl, 0) == 0) s.erase(0, config_.pictureBaseUrl.size());
  auto q = s.find('?');
  std::string path = s.substr(0, q);
  const std::string prefix = "/pictures/", suffix = ".png";
  // The length test demands at least one character of ID and keeps the prefix and suffix from
  // overlapping; the substr below relies on it.
  if (path.size() <= prefix.size() + suffix.size() || path.rfind(prefix, 0) != 0 ||
      path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
    return std::nullopt;
  std::string id = path.substr(prefix.size(), path.size() - prefix.size() - suffix.size());
  auto params = queryParams(q == std::string::npos ? std::string() : s.substr(q + 1));
  int size[2] = {0, 0};
  const char* names[2] = {"width", "height"};
  for (int i = 0; i < 2; ++i)
    if (params.count(names[i])) {
      auto v = parseInt(params[names[i]]);
      if (!v || *v < 1 || *v > config_.maxPictureSize) return std::nullopt;
      size[i] = *v;
    }
  // Must follow the same rule as userObject, or the picture would not have the width and height
  // announced there.
  int w = size[0] ? size[0] : size[1] ? size[1] : kDefaultPicture;
  int h = size[1] ? size[1] : w;
  std::string key = id + "@" + std::to_string(w) + "x" + std::to_string(h);
  {
    std::lock_guard lock(mu_);
    // Unknown IDs stop here, before any drawing, so they cannot fill the cache.
    if (!accounts_.count(id)) return std::nullopt;
    if (auto it = pictureCache_.find(key); it != pictureCache_.end()) return it->second;
  }
  // Drawn without the lock so other requests can proceed. Two threads may draw the same picture at
  // once, which costs time but does no harm, as both get the same image.
  auto png = eng::EncodePNG(DrawAvatar(id, w, h));
  std::lock_guard lock(mu_);
  // The cache is emptied as a whole when it reaches 256 entries, without tracking use; a dropped
  // picture is simply drawn again.
  if (pictureCache_.size() >= kPictureCacheEntries) pictureCache_.clear();
  pictureCache_[key] = png;
  return png;
}

}  // namespace srv
