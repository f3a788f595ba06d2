// Coins on the server: the ledger, the economy's requests, the bids of refereed matches and
// their records. Every change of coins is one ledger entry with an ID unique over the ledger,
// written in the request's transaction together with the new balance in the account's data.
#include <algorithm>
#include <set>

#include "server/backend/backend_core.h"
#include "server/backend/server_keys.h"
#include "server/common/signed_notes.h"
#include "server/common/token.h"

namespace srv {

namespace {

json ok(json fields = json::object()) {
  fields["ok"] = true;
  return fields;
}

json invalid(const std::string& field, const std::string& why, const char* code = "InvalidParams") {
  return errorBody(code, field + " " + why, {{field, {field + " " + why}}});
}

json notEnoughCoins(int64_t need, int64_t have) {
  return errorBody("NotEnoughCoins", "the purse holds " + std::to_string(have) + " coins, " + std::to_string(need) + " are needed",
                   {{"coins", {"the purse holds too few coins"}}});
}

// An integer field in [lo, hi]; nothing (and `error` set) otherwise.
std::optional<int64_t> integerField(const json& body, const char* name, int64_t lo, int64_t hi, json& error) {
  if (!body.contains(name) || !body.at(name).is_number_integer()) {
    error = errorBody("InvalidRequest", std::string(name) + " must be an integer", {{name, {std::string(name) + " must be an integer"}}});
    return std::nullopt;
  }
  int64_t v = body.at(name).get<int64_t>();
  if (body.at(name).is_number_unsigned() && body.at(name).get<uint64_t>() > uint64_t(INT64_MAX)) v = INT64_MAX;
  if (v < lo || v > hi) {
    error = invalid(name, "must be " + std::to_string(lo) + " to " + std::to_string(hi));
    return std::nullopt;
  }
  return v;
}

// A text field of 1 to `maxBytes` printable ASCII characters; empty (and `error` set) otherwise.
std::string idField(const json& body, const char* name, size_t maxBytes, json& error) {
  if (!body.contains(name) || !body.at(name).is_string()) {
    error = errorBody("InvalidRequest", std::string(name) + " must be a text", {{name, {std::string(name) + " must be a text"}}});
    return {};
  }
  std::string s = body.at(name).get<std::string>();
  bool plain = !s.empty() && s.size() <= maxBytes &&
               std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
  if (!plain) {
    error = invalid(name, "must be 1 to " + std::to_string(maxBytes) + " printable characters");
    return {};
  }
  return s;
}

constexpr int64_t kDay = 24 * 3600;

}  // namespace

int64_t BackendCore::coinsOf(const std::string& account) {
  auto data = db().readData(account, {keys::kCoins}, false);
  auto it = data.find(keys::kCoins);
  return it == data.end() ? 0 : ParseCount(it->second.value).value_or(0);
}

json BackendCore::purseData(const std::string& account) {
  std::vector<std::string> wanted(ServerOwnedKeys().begin(), ServerOwnedKeys().end());
  json data = json::object();
  for (const auto& [key, record] : db().readData(account, wanted, false)) data[key] = record.value;
  return data;
}

void BackendCore::openPurse(const std::string& account, bool social) {
  const bool opened = db().ledgerEntry("start:" + account).has_value();
  std::vector<std::string> wanted(ServerOwnedKeys().begin(), ServerOwnedKeys().end());
  auto held = db().readData(account, wanted, false);
  auto has = [&](const std::string& key) { return held.count(key) > 0; };
  std::map<std::string, std::string> initial;
  int64_t start = 0;
  if (!opened) {
    std::optional<int64_t> coins;
    if (has(keys::kCoins)) coins = ParseCount(held.at(keys::kCoins).value);
    start = coins.value_or(social ? config_.economy.socialStartCoins : config_.economy.guestStartCoins);
    initial[keys::kCoins] = std::to_string(start);
  }
  for (const auto* key : {&keys::kTotalEarnings, &keys::kGamesPlayed, &keys::kTwoPlayerWins, &keys::kFourPlayerWins})
    if (!has(*key) || !ParseCount(held.at(*key).value)) initial[*key] = "0";
  for (const auto* key : {&keys::kChats, &keys::kEmoji})
    if (!has(*key)) initial[*key] = "";
  if (!has(keys::kWheelLastFree)) initial[keys::kWheelLastFree] = std::to_string(TicksOfUnix(now()));
  if (!has(keys::kTitleFirstLogin)) initial[keys::kTitleFirstLogin] = "1";
  if (!initial.empty()) db().writeData(account, initial, true, now(), SIZE_MAX);
  if (!opened) db().addLedgerEntry({"start:" + account, account, "start", start, start, now()});
}

std::optional<int64_t> BackendCore::changeCoins(const std::string& id, const std::string& account, const std::string& reason,
                                                int64_t amount, std::map<std::string, std::string> also) {
  db().lockAccount(account);
  if (db().ledgerEntry(id)) return std::nullopt;
  int64_t balance = coinsOf(account) + amount;
  if (balance < 0) throw StoreError("a purse would go below 0");  // callers check first
  also[keys::kCoins] = std::to_string(balance);
  db().writeData(account, also, true, now(), SIZE_MAX);
  db().addLedgerEntry({id, account, reason, amount, balance, now()});
  return balance;
}

void BackendCore::addToCounters(const std::string& account, const std::map<std::string, int64_t>& add) {
  std::vector<std::string> names;
  for (const auto& [k, v] : add) names.push_back(k);
  auto held = db().readData(account, names, false);
  std::map<std::string, std::string> values;
  for (const auto& [k, v] : add) {
    int64_t base = held.count(k) ? ParseCount(held.at(k).value).value_or(0) : 0;
    values[k] = std::to_string(base + v);
  }
  db().writeData(account, values, true, now(), SIZE_MAX);
}

// --- requests of the client

json BackendCore::opGetLedger(const json& body, const std::string& account) {
  json error;
  int64_t limit = 20;
  if (body.contains("limit")) {
    auto l = integerField(body, "limit", 1, int64_t(config_.maxLedgerListed), error);
    if (!l) return error;
    limit = *l;
  }
  json entries = json::array();
  for (const auto& e : db().ledgerOf(account, size_t(limit)))
    entries.push_back({{"id", e.id}, {"reason", e.reason}, {"amount", e.amount}, {"balance", e.balance}, {"at", e.at}});
  return ok({{"entries", std::move(entries)}, {"coins", coinsOf(account)}});
}

json BackendCore::opGetPurse(const json&, const std::string& account) { return ok({{"data", purseData(account)}}); }

json BackendCore::opBuyItem(const json& body, const std::string& account) {
  json error;
  std::string item = idField(body, "item", 16, error);
  if (!error.is_null()) return error;
  if (item != keys::kChats && item != keys::kEmoji) return invalid("item", "must be Chats or Emoji");
  const auto& prices = item == keys::kChats ? config_.economy.chatPrices : config_.economy.emojiPrices;
  auto index = integerField(body, "index", 0, int64_t(prices.size()) - 1, error);
  if (!index) return error;
  int64_t price = prices[size_t(*index)];
  db().lockAccount(account);
  auto held = db().readData(account, {item}, false);
  std::string list = held.count(item) ? held.at(item).value : "";
  std::string mark = "'" + std::to_string(*index) + "'";
  if (list.find(mark) != std::string::npos)
    return errorBody("AlreadyOwned", item + " " + std::to_string(*index) + " is owned already", {{"index", {"the item is owned already"}}});
  if (int64_t have = coinsOf(account); have < price) return notEnoughCoins(price, have);
  changeCoins("shop:" + account + ":" + item + ":" + std::to_string(*index), account, "shop", -price,
              {{item, list + ";" + mark}});
  return ok({{"data", purseData(account)}, {"price", price}});
}

json BackendCore::opSpinWheel(const json& body, const std::string& account) {
  if (!body.contains("paid") || !body.at("paid").is_boolean())
    return errorBody("InvalidRequest", "paid must be true or false", {{"paid", {"paid must be true or false"}}});
  const bool paid = body.at("paid").get<bool>();
  const auto& e = config_.economy;
  int64_t total = 0;
  for (const auto& s : e.wheel) total += std::max(s.weight, 0);
  if (e.wheel.empty()) return errorBody("NotAllowed", "the wheel has no sectors");
  std::map<std::string, std::string> also;
  int64_t cost = 0;
  db().lockAccount(account);
  if (paid) {
    cost = e.wheelCost;
    if (int64_t have = coinsOf(account); have < cost) return notEnoughCoins(cost, have);
  } else {
    auto held = db().readData(account, {keys::kWheelLastFree}, false);
    if (held.count(keys::kWheelLastFree))
      if (auto last = ParseCount(held.at(keys::kWheelLastFree).value, 18)) {
        int64_t lastSeconds = UnixOfTicks(*last);
        if (lastSeconds > now()) {
          // A time in the future (written by an older client) counts as now, from now on.
          lastSeconds = now();
          db().writeData(account, {{keys::kWheelLastFree, std::to_string(TicksOfUnix(now()))}}, true, now(), SIZE_MAX);
        }
        // The clock counts whole seconds and the wheel shows "Ready!" once less than a second is
        // left: a second's difference is no reason to refuse.
        if (int64_t wait = lastSeconds + e.wheelFreeSeconds - now(); wait > 1)
          return errorBody("TooEarly", "the next free spin is in " + std::to_string(wait) + " seconds",
                           {{"retryAfterSeconds", {std::to_string(wait)}}});
      }
    also[keys::kWheelLastFree] = std::to_string(TicksOfUnix(now()));
  }
  // The weighted draw: r from 1 to the sum of weights; the first sector whose running sum
  // reaches r (weights below 0 count as 0; none at all: the first sector).
  size_t sector = 0;
  if (total > 0) {
    auto bytes = RandomHex(8);
    uint64_t r = std::stoull(bytes, nullptr, 16) % uint64_t(total) + 1;
    uint64_t sum = 0;
    for (size_t i = 0; i < e.wheel.size(); ++i) {
      sum += uint64_t(std::max(e.wheel[i].weight, 0));
      if (sum >= r) {
        sector = i;
        break;
      }
    }
  }
  int64_t reward = e.wheel[sector].coins;
  changeCoins("spin:" + account + ":" + RandomHex(8), account, "spin", reward - cost, also);
  return ok({{"sector", sector}, {"reward", reward}, {"cost", cost}, {"data", purseData(account)}});
}

json BackendCore::opCreditPurchase(const json& body, const std::string& account) {
  json error;
  std::string text = idField(body, "receipt", kMaxNoteBytes, error);
  if (!error.is_null()) return error;
  auto receipt = store_verifier_ ? store_verifier_->verifyReceipt(text) : std::nullopt;
  if (!receipt) return invalid("receipt", "is not a receipt of the store", "InvalidReceipt");
  if (receipt->accountId != account) return invalid("receipt", "is a purchase of another account", "NotAllowed");
  const auto& packs = config_.economy.coinPacks;
  auto pack = std::find_if(packs.begin(), packs.end(), [&](const auto& p) { return p.first == receipt->productId; });
  if (pack == packs.end()) return invalid("receipt", "names a product that is no coin pack");
  db().lockAccount(account);
  if (auto holder = db().creditedReceipt(receipt->transactionId)) {
    if (*holder != account) return invalid("receipt", "was credited to another account", "NotAllowed");
    return ok({{"credited", false}, {"coins", 0}, {"transactionId", receipt->transactionId}, {"data", purseData(account)}});
  }
  db().addCreditedReceipt(receipt->transactionId, account, receipt->productId, now());
  changeCoins("purchase:" + receipt->transactionId, account, "purchase", pack->second);
  return ok({{"credited", true}, {"coins", pack->second}, {"transactionId", receipt->transactionId}, {"data", purseData(account)}});
}

json BackendCore::opClaimLinkBonus(const json&, const std::string& account) {
  auto socialId = db().socialIdOf(account);
  if (!socialId) return errorBody("NotAllowed", "no social account is linked to this account");
  auto paid = changeCoins("link:" + *socialId, account, "link bonus", config_.economy.linkBonus, {{keys::kLinkBonus, *socialId}});
  return ok({{"paid", paid.has_value()}, {"coins", paid ? config_.economy.linkBonus : 0}, {"data", purseData(account)}});
}

json BackendCore::opClaimInviteReward(const json& body, const std::string& account) {
  json error;
  std::string request = idField(body, "requestId", 64, error);
  if (!error.is_null()) return error;
  std::string to = idField(body, "to", 64, error);
  if (!error.is_null()) return error;
  auto mine = db().socialIdOf(account);
  if (!mine) return errorBody("NotAllowed", "no social account is linked to this account");
  db().lockAccount(account);
  if (!social_ || !social_->appRequestSent(request, *mine, to))
    return invalid("requestId", "names no app request of this account to that friend", "NotAllowed");
  auto held = db().readData(account, {keys::kInvitedFriends}, false);
  std::string list = held.count(keys::kInvitedFriends) ? held.at(keys::kInvitedFriends).value : "";
  std::map<std::string, std::string> also;
  // The list shows the menu who was paid for; it stops growing at the value limit.
  if (list.size() + to.size() + 1 <= config_.maxValueBytes) also[keys::kInvitedFriends] = list + (list.empty() ? "" : ";") + to;
  auto paid = changeCoins("invite:" + *mine + ":" + to, account, "invite reward", config_.economy.inviteReward, also);
  return ok({{"paid", paid.has_value()}, {"coins", paid ? config_.economy.inviteReward : 0}, {"data", purseData(account)}});
}

json BackendCore::opClaimShareReward(const json&, const std::string& account) {
  db().lockAccount(account);
  int64_t day = now() / kDay * kDay;
  if (db().ledgerCount(account, "share", day) >= int64_t(config_.economy.shareRewardsPerDay))
    return errorBody("LimitExceeded", "shares are paid " + std::to_string(config_.economy.shareRewardsPerDay) + " times a day",
                     {{"retryAfterSeconds", {std::to_string(day + kDay - now())}}});
  changeCoins("share:" + account + ":" + RandomHex(8), account, "share", config_.economy.shareReward);
  return ok({{"paid", true}, {"coins", config_.economy.shareReward}, {"data", purseData(account)}});
}

json BackendCore::adRewardNotice(const std::string& notice) {
  return runWrite([&]() -> json {
    auto n = OpenNote(config_.adNoticeSecret, notice);
    if (!n || !n->contains("id") || !n->at("id").is_string() || !n->contains("account") || !n->at("account").is_string())
      return invalid("notice", "is not a reward notice of the ad network", "InvalidNotice");
    std::string id = n->at("id").get<std::string>(), account = n->at("account").get<std::string>();
    if (id.empty() || id.size() > 64 || account.empty() || account.size() > 64)
      return invalid("notice", "is not a reward notice of the ad network", "InvalidNotice");
    if (!db().accountExists(account)) return errorBody("AccountNotFound", "the notice names no account here");
    db().lockAccount(account);
    int64_t day = now() / kDay * kDay;
    if (db().ledgerEntry("reward:" + id)) return ok({{"paid", false}, {"coins", 0}});
    if (db().ledgerCount(account, "reward", day) >= int64_t(config_.economy.videoRewardsPerDay))
      return errorBody("LimitExceeded", "rewarded videos are paid " + std::to_string(config_.economy.videoRewardsPerDay) + " times a day",
                       {{"retryAfterSeconds", {std::to_string(day + kDay - now())}}});
    db().addRewardNotice(id, account, config_.economy.videoReward, now());
    changeCoins("reward:" + id, account, "reward", config_.economy.videoReward);
    return ok({{"paid", true}, {"coins", config_.economy.videoReward}});
  });
}

bool BackendCore::grantCoins(const std::string& account, int64_t amount, const std::string& id) {
  if (id.empty() || id.size() > 200) return false;
  json reply = runWrite([&]() -> json {
    if (!db().accountExists(account)) return errorBody("AccountNotFound", "no such account");
    db().lockAccount(account);
    if (db().ledgerEntry("grant:" + id)) return ok();
    if (coinsOf(account) + amount < 0) return notEnoughCoins(-amount, coinsOf(account));
    changeCoins("grant:" + id, account, "grant", amount);
    return ok();
  });
  return reply.value("ok", false);
}

// --- the referee's calls

StakesTaken BackendCore::takeMatchBids(const MatchStakes& stakes) {
  StakesTaken out;
  std::set<std::string> distinct(stakes.accounts.begin(), stakes.accounts.end());
  if (stakes.match.empty() || stakes.match.size() > 200 || stakes.bid < 0 || stakes.bid > config_.economy.maxBid ||
      stakes.accounts.empty() || stakes.accounts.size() > 4 || distinct.size() != stakes.accounts.size())
    return out;
  json reply = runWrite([&]() -> json {
    // The members' purses in one order, so that two matches taking bids at once never wait on
    // each other in a circle.
    for (const auto& a : distinct)
      if (db().accountExists(a)) db().lockAccount(a);
    if (auto state = db().matchState(stakes.match)) return ok({{"taken", *state != "refunded"}});
    json shortOf = json::array();
    for (const auto& a : stakes.accounts)
      if (!db().accountExists(a) || coinsOf(a) < stakes.bid) shortOf.push_back(a);
    if (!shortOf.empty()) return ok({{"taken", false}, {"short", shortOf}});
    db().setMatchState(stakes.match, "held", now());
    for (const auto& a : stakes.accounts) {
      db().addEscrow(stakes.match, a, stakes.bid);
      if (stakes.bid > 0) changeCoins("bid:" + stakes.match + ":" + a, a, "bid", -stakes.bid);
    }
    return ok({{"taken", true}});
  });
  out.taken = reply.value("ok", false) && reply.value("taken", false);
  if (reply.contains("short"))
    for (const auto& a : reply.at("short")) out.short_.push_back(a.get<std::string>());
  return out;
}

bool BackendCore::settleMatch(const MatchResult& result) {
  if (result.match.empty() || result.match.size() > 200) return false;
  json reply = runWrite([&]() -> json {
    auto state = db().matchState(result.match);
    if (state && *state != "held") return ok();  // settled or refunded before
    std::set<std::string> members;
    if (state)
      for (const auto& [a, bid] : db().escrowOf(result.match)) members.insert(a);
    else
      members.insert(result.places.begin(), result.places.end());  // a match without bids
    for (const auto& a : members)
      if (db().accountExists(a)) db().lockAccount(a);
    // Another connection may have settled or refunded it while this one waited for the locks.
    if (db().matchState(result.match) != state) return ok();
    db().setMatchState(result.match, "settled", now());
    db().removeMatchInPlay(result.match);
    std::set<std::string> played(result.places.begin(), result.places.end());
    played.insert(result.left.begin(), result.left.end());
    for (const auto& a : played)
      if (members.count(a) && db().accountExists(a)) addToCounters(a, {{keys::kGamesPlayed, 1}});
    std::set<std::string> left(result.left.begin(), result.left.end());
    if (!result.places.empty() && members.count(result.places[0]) && !left.count(result.places[0])) {
      const std::string& winner = result.places[0];
      if (result.kind == "TwoPlayer") addToCounters(winner, {{keys::kTwoPlayerWins, 1}});
      if (result.kind == "FourPlayer") addToCounters(winner, {{keys::kFourPlayerWins, 1}});
    }
    std::set<std::string> paid;
    // Prizes come out of the bids: a match whose bids were never taken pays none.
    if (state)
      for (const auto& p : result.payouts) {
        if (p.amount <= 0 || p.amount > 4 * config_.economy.maxBid || !members.count(p.account) || !paid.insert(p.account).second)
          continue;
        auto held = db().readData(p.account, {keys::kTotalEarnings}, false);
        int64_t earned = held.count(keys::kTotalEarnings) ? ParseCount(held.at(keys::kTotalEarnings).value).value_or(0) : 0;
        changeCoins("prize:" + result.match + ":" + p.account, p.account, "prize", p.amount,
                    {{keys::kTotalEarnings, std::to_string(earned + p.amount)}});
      }
    return ok();
  });
  return reply.value("ok", false);
}

bool BackendCore::refundMatch(const std::string& match) {
  if (match.empty() || match.size() > 200) return false;
  json reply = runWrite([&]() -> json {
    auto state = db().matchState(match);
    if (!state || *state != "held") return ok();
    auto held = db().escrowOf(match);  // in the order of the account IDs
    for (const auto& [a, bid] : held) db().lockAccount(a);
    if (db().matchState(match) != state) return ok();  // settled or refunded meanwhile
    db().setMatchState(match, "refunded", now());
    db().removeMatchInPlay(match);
    for (const auto& [a, bid] : held)
      if (bid > 0) changeCoins("refund:" + match + ":" + a, a, "refund", bid);
    return ok();
  });
  return reply.value("ok", false);
}

size_t BackendCore::refundHeldMatches(const std::string& prefix, const std::set<std::string>& except) {
  if (prefix.empty()) return 0;
  std::vector<std::string> held;
  runWrite([&]() -> json {
    held = db().heldMatches(prefix);
    return ok();
  });
  size_t refunded = 0;
  for (auto& match : held)
    if (!except.count(match)) refunded += refundMatch(match) ? 1 : 0;
  return refunded;
}

bool BackendCore::saveMatchInPlay(const std::string& room, const std::string& match, const json& state) {
  if (room.empty() || room.size() > 200 || match.empty() || match.size() > 200 || !state.is_object()) return false;
  std::string text = state.dump(-1, ' ', false, json::error_handler_t::replace);
  // A match grown past the bound is not taken up from an older save: it is refunded at the start.
  const bool tooLarge = text.size() > 2 * config_.maxMatchRecordBytes;
  json reply = runWrite([&]() -> json {
    if (tooLarge) db().removeMatchInPlay(match);
    else db().saveMatchInPlay({match, room, text, now()});
    return ok();
  });
  return !tooLarge && reply.value("ok", false);
}

void BackendCore::endMatchInPlay(const std::string& match) {
  if (match.empty() || match.size() > 200) return;
  runWrite([&]() -> json {
    db().removeMatchInPlay(match);
    return ok();
  });
}

std::vector<StoredMatchInPlay> BackendCore::matchesInPlay(const std::string& prefix) {
  std::vector<StoredMatchInPlay> out;
  if (prefix.empty()) return out;
  runWrite([&]() -> json {
    out = db().matchesInPlay(prefix);
    return ok();
  });
  return out;
}

bool BackendCore::saveMatchRecord(const std::string& room, const std::string& match, const std::vector<std::string>& accounts,
                                  const json& record) {
  if (room.empty() || room.size() > 200 || match.empty() || match.size() > 200 || !record.is_object() || accounts.size() > 4)
    return false;
  std::string text = record.dump(-1, ' ', false, json::error_handler_t::replace);
  if (text.size() > config_.maxMatchRecordBytes) return false;
  json reply = runWrite([&]() -> json {
    db().saveMatchRecord({room, match, accounts, text, now()}, now() - config_.matchRecordSeconds, config_.maxMatchRecords);
    return ok();
  });
  return reply.value("ok", false);
}

json BackendCore::opGetMatchRecord(const json& body, const std::string& account) {
  json error;
  std::string room = idField(body, "room", 200, error);
  if (!error.is_null()) return error;
  auto r = db().latestMatchRecord(room);
  if (!r || std::find(r->accounts.begin(), r->accounts.end(), account) == r->accounts.end())
    return errorBody("NotFound", "no record of this room for this account", {{"room", {"room has no record this account may read"}}});
  auto record = json::parse(r->record, nullptr, false);
  if (record.is_discarded()) return errorBody("InternalError", "the backend could not complete the request");
  return ok({{"room", r->room}, {"match", r->matchId}, {"record", std::move(record)}});
}

}  // namespace srv
