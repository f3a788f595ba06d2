#include "platform/backend/backend_client.h"

#include <set>

#include <utility>

#include "common/core/fields.h"

namespace plat {

using net::json;

namespace {

using msg::HasText;
using msg::TextField;

// Serves two cases: a failure that has no readable error object, and a reply marked ok whose
// fields the reader refuses.
svc::BackendError badReply() {
  return {"InvalidReply", "the backend sent a reply of an unexpected shape", {}};
}

// Expects {"error": {"code", "message", "details"}}. Only the error object itself is required; an
// empty code becomes "Unknown", so errorName is never empty for the caller.
svc::BackendError errorFrom(const json& reply) {
  if (!reply.is_object() || !reply.contains("error") || !reply.at("error").is_object()) return badReply();
  const json& e = reply.at("error");
  svc::BackendError out{TextField(e, "code"), TextField(e, "message"), {}};
  if (out.errorName.empty()) out.errorName = "Unknown";
  if (e.contains("details") && e.at("details").is_object())
    for (const auto& [field, lines] : e.at("details").items()) {
      // The entry is created before the value is looked at, so a field is listed even if it has no
      // usable text. A details value of {"name": ["too short", 3]} gives name -> ["too short"],
      // and {"name": "taken"} gives name -> ["taken"].
      auto& list = out.errorDetails[field];
      if (lines.is_string()) list.push_back(lines.get<std::string>());
      if (lines.is_array())
        for (const auto& l : lines)
          if (l.is_string()) list.push_back(l.get<std::string>());
    }
  return out;
}

// An empty list stays an empty JSON array, which differs from no list at all: for the latter the
// callers leave the "keys" field out.
json keysField(const std::optional<std::vector<std::string>>& keys) { return keys ? json(*keys) : json(); }

// Accepts whatever the reply holds, because call() has already seen "ok" and the caller needs
// nothing more.
std::optional<svc::EmptyResult> readEmpty(const json&) { return svc::EmptyResult{}; }
std::optional<svc::UpdateUserDataResult> readUpdate(const json&) { return svc::UpdateUserDataResult{}; }

// All or nothing: a single record that is not an object or lacks its value rejects the whole
// reply, so a caller never gets part of the data as if it were complete.
std::optional<svc::GetUserDataResult> readUserData(const json& r) {
  if (!HasText(r, "playFabId") || !r.contains("data") || !r.at("data").is_object()) return std::nullopt;
  svc::GetUserDataResult out{TextField(r, "playFabId"), {}};
  for (const auto& [key, record] : r.at("data").items()) {
    if (!record.is_object() || !HasText(record, "value")) return std::nullopt;
    // Only the exact text "Public" makes a record public; a missing or unknown permission reads as
    // Private.
    auto permission = TextField(record, "permission") == "Public" ? svc::UserDataPermission::Public : svc::UserDataPermission::Private;
    out.Data[key] = {record.at("value").get<std::string>(), permission};
  }
  return out;
}

std::optional<svc::DisplayNameResult> readDisplayName(const json& r) {
  if (!HasText(r, "playFabId") || !HasText(r, "displayName")) return std::nullopt;
  return svc::DisplayNameResult{TextField(r, "playFabId"), TextField(r, "displayName")};
}

// An entry without an id rejects the whole list. The display name is not checked, so a friend
// without one is still returned.
std::optional<svc::GetFriendsListResult> readFriends(const json& r) {
  if (!r.contains("friends") || !r.at("friends").is_array()) return std::nullopt;
  svc::GetFriendsListResult out;
  for (const auto& f : r.at("friends")) {
    if (!f.is_object() || !HasText(f, "playFabId")) return std::nullopt;
    // The type is tested before get<bool>(), which would throw on another type; a missing or
    // non-boolean flag counts as false.
    bool social = f.contains("social") && f.at("social").is_boolean() && f.at("social").get<bool>();
    out.Friends.push_back({TextField(f, "playFabId"), TextField(f, "displayName"), social});
  }
  return out;
}

// "created" being false is still a success and reaches onSuccess; only a missing or non-boolean
// value is a bad reply.
std::optional<svc::AddFriendResult> readAddFriend(const json& r) {
  if (!r.contains("created") || !r.at("created").is_boolean()) return std::nullopt;
  return svc::AddFriendResult{r.at("created").get<bool>()};
}

// "expires" must be a JSON integer; a number written with a fraction, such as 10.5, is refused
// rather than cut to 10.
std::optional<svc::ServiceTokenResult> readToken(const json& r) {
  if (!HasText(r, "token") || !r.contains("expires") || !r.at("expires").is_number_integer()) return std::nullopt;
  return svc::ServiceTokenResult{TextField(r, "token"), r.at("expires").get<int64_t>()};
}

std::optional<svc::ServerTimeResult> readServerTime(const json& r) {
  if (!r.contains("unixSeconds") || !r.at("unixSeconds").is_number_integer()) return std::nullopt;
  return svc::ServerTimeResult{r.at("unixSeconds").get<int64_t>()};
}

std::optional<svc::MatchRecordResult> readMatchRecord(const json& r) {
  if (!HasText(r, "room") || !HasText(r, "match") || !r.contains("record") || !r.at("record").is_object()) return std::nullopt;
  return svc::MatchRecordResult{TextField(r, "room"), TextField(r, "match"), r.at("record").dump()};
}

constexpr size_t kMostHistoryRows = 50;

std::optional<svc::MatchHistoryResult> readHistory(const json& r) {
  auto rows = r.find("rows");
  if (rows == r.end() || !rows->is_array() || rows->size() > kMostHistoryRows) return std::nullopt;
  svc::MatchHistoryResult out;
  int64_t kept = 0;
  if (msg::ReadInteger(r, "keptDays", kept) && kept > 0 && kept < 100000) out.KeptDays = int(kept);
  for (const auto& e : *rows) {
    svc::MatchHistoryRow row;
    int64_t seats = 0, place = 0;
    if (!e.is_object() || !HasText(e, "match") || !msg::ReadInteger(e, "at", row.At) || !msg::ReadInteger(e, "bid", row.Bid) ||
        !msg::ReadInteger(e, "seats", seats) || !msg::ReadInteger(e, "place", place) || !msg::ReadInteger(e, "coins", row.Coins) || seats < 2 ||
        seats > 4 || place < 0 || place > seats)
      return std::nullopt;
    row.Match = TextField(e, "match");
    row.Room = TextField(e, "room");
    row.Variant = TextField(e, "variant");
    row.Kind = TextField(e, "kind");
    row.Seats = int(seats);
    row.Place = int(place);
    row.Left = e.contains("left") && e.at("left").is_boolean() && e.at("left").get<bool>();
    out.Rows.push_back(std::move(row));
  }
  return out;
}

std::optional<svc::DiceStatsResult> readDiceStats(const json& r) {
  svc::DiceStatsResult out;
  auto faces = r.find("faces");
  if (faces == r.end() || !faces->is_array() || faces->size() != 6 || !msg::ReadInteger(r, "rolls", out.Rolls) ||
      !msg::ReadInteger(r, "sixes", out.Sixes) || !msg::ReadInteger(r, "longestWithoutSix", out.LongestWithoutSix) ||
      !msg::ReadReal(r, "sixRate", out.SixRate) || !msg::ReadReal(r, "low", out.Low) || !msg::ReadReal(r, "high", out.High))
    return std::nullopt;
  int64_t sum = 0;
  for (size_t i = 0; i < 6; ++i) {
    if (!(*faces)[i].is_number_integer() || (*faces)[i].get<int64_t>() < 0) return std::nullopt;
    out.Faces[i] = (*faces)[i].get<int64_t>();
    sum += out.Faces[i];
  }
  msg::ReadReal(r, "expected", out.Expected);
  msg::ReadInteger(r, "matches", out.Matches);
  if (sum != out.Rolls || out.Sixes != out.Faces[5] || out.Low < 0 || out.High > 1 || out.Low > out.High) return std::nullopt;
  return out;
}

std::optional<svc::LedgerResult> readLedger(const json& r) {
  auto entries = r.find("entries");
  if (entries == r.end() || !entries->is_array() || !r.contains("coins") || !r.at("coins").is_number_integer())
    return std::nullopt;
  svc::LedgerResult out;
  out.Coins = r.at("coins").get<int64_t>();
  for (const auto& e : *entries) {
    if (!e.is_object() || !HasText(e, "id") || !HasText(e, "reason") || !e.contains("amount") ||
        !e.at("amount").is_number_integer() || !e.contains("balance") || !e.at("balance").is_number_integer())
      return std::nullopt;
    out.Entries.push_back({TextField(e, "id"), TextField(e, "reason"), e.at("amount").get<int64_t>(), e.at("balance").get<int64_t>()});
  }
  return out;
}

std::optional<svc::EconomyResult> readEconomy(const json& r) {
  svc::EconomyResult out;
  for (const auto& [k, v] : r.items()) {
    if (k == "data") {
      if (!v.is_object()) return std::nullopt;
      for (const auto& [key, value] : v.items())
        if (value.is_string()) out.Data[key] = value.get<std::string>();
    } else if (v.is_number_integer()) {
      out.Numbers[k] = v.get<int64_t>();
    } else if (v.is_boolean() && k != "ok") {
      out.Flags[k] = v.get<bool>();
    }
  }
  return out;
}

// The spellings must match the one readUserData() compares with, or a value written as public
// would read back as private.
const char* permissionName(svc::UserDataPermission p) { return p == svc::UserDataPermission::Public ? "Public" : "Private"; }

}  // namespace

BackendClient::BackendClient(eng::Device& device, std::unique_ptr<net::RequestLink> link)
    : device_(device), link_(std::move(link)) {
  // The second function tells the device whether polling is due, so a link with nothing under way
  // asks for no work. Both functions hold this, which is why the destructor must remove the pump.
  pumpId_ = device_.AddPump([this] { link_->poll(); },
                            [this] { return link_->idle() ? eng::Device::kNothingDue : eng::Device::kDueNow; });
}

// Clearing the flag first tells login replies that may still arrive that session_ is gone. Their
// handlers share ownership of the flag, so they can read it after the client is destroyed.
BackendClient::~BackendClient() {
  *alive_ = false;
  device_.RemovePump(pumpId_);
}

// The reply handler captures the reader and the callbacks but not this, so it touches no member
// and needs no alive_ check. Either callback may be empty.
template <class T>
void BackendClient::call(const std::string& op, json body, Reader<T> read, svc::BackendSuccess<T> onSuccess,
                         svc::BackendFailure onError) {
  link_->request(op, std::move(body), session_, [read, onSuccess = std::move(onSuccess), onError = std::move(onError)](json reply) {
    // Only the JSON value true counts; 1 or "true" is treated as a failure.
    bool ok = reply.is_object() && reply.contains("ok") && reply.at("ok") == true;
    if (!ok) {
      if (onError) onError(errorFrom(reply));
      return;
    }
    auto result = read(reply);
    if (!result) {
      if (onError) onError(badReply());
    } else if (onSuccess) {
      onSuccess(*result);
    }
  });
}

// Works like call(), but captures this to store the session and so also takes a copy of alive_. A
// failed or malformed reply leaves an earlier session in place.
void BackendClient::login(const std::string& op, json body, svc::BackendSuccess<svc::LoginResult> onSuccess,
                          svc::BackendFailure onError) {
  link_->request(op, std::move(body), std::string(),
                 [this, alive = alive_, onSuccess = std::move(onSuccess), onError = std::move(onError)](json reply) {
                   bool ok = reply.is_object() && reply.contains("ok") && reply.at("ok") == true;
                   if (!ok) {
                     if (onError) onError(errorFrom(reply));
                     return;
                   }
                   // All the fields are checked before session_ changes, so a reply that ends in
                   // an error cannot leave the client logged in by half.
                   if (!HasText(reply, "playFabId") || !HasText(reply, "sessionTicket") || !reply.contains("newlyCreated") ||
                       !reply.at("newlyCreated").is_boolean()) {
                     if (onError) onError(badReply());
                     return;
                   }
                   // Stored before onSuccess runs, so that the callback can make calls with the
                   // new session at once. With two logins under way, the reply handled last
                   // decides the session.
                   if (*alive) session_ = TextField(reply, "sessionTicket");
                   if (onSuccess) onSuccess({TextField(reply, "playFabId"), reply.at("newlyCreated").get<bool>()});
                 });
}

// A title in the request wins over the one from SetTitleId(): with "A" set, an empty TitleId sends
// "A" and a TitleId of "B" sends "B".
void BackendClient::LoginWithCustomID(const svc::LoginWithCustomIDRequest& r, svc::BackendSuccess<svc::LoginResult> onSuccess,
                                      svc::BackendFailure onError) {
  login("loginWithCustomId",
        {{"titleId", r.TitleId.empty() ? titleId_ : r.TitleId}, {"customId", r.CustomId}, {"createAccount", r.CreateAccount}},
        std::move(onSuccess), std::move(onError));
}

void BackendClient::LoginWithSocial(const svc::LoginWithSocialRequest& r, svc::BackendSuccess<svc::LoginResult> onSuccess,
                                    svc::BackendFailure onError) {
  login("loginWithSocial",
        {{"titleId", r.TitleId.empty() ? titleId_ : r.TitleId}, {"accessToken", r.AccessToken}, {"createAccount", r.CreateAccount}},
        std::move(onSuccess), std::move(onError));
}

void BackendClient::LinkSocialAccount(const svc::LinkSocialAccountRequest& r, svc::BackendSuccess<svc::EmptyResult> onSuccess,
                                      svc::BackendFailure onError) {
  call<svc::EmptyResult>("linkSocial", {{"accessToken", r.AccessToken}, {"forceLink", r.ForceLink}}, readEmpty,
                         std::move(onSuccess), std::move(onError));
}

void BackendClient::GetUserData(const svc::GetUserDataRequest& r, svc::BackendSuccess<svc::GetUserDataResult> onSuccess,
                                svc::BackendFailure onError) {
  json body = json::object();
  if (!r.AccountId.empty()) body["playFabId"] = r.AccountId;
  if (r.Keys) body["keys"] = keysField(r.Keys);
  call<svc::GetUserDataResult>("getUserData", std::move(body), readUserData, std::move(onSuccess), std::move(onError));
}

void BackendClient::GetUserDataByDisplayName(const svc::GetUserDataByDisplayNameRequest& r,
                                             svc::BackendSuccess<svc::GetUserDataResult> onSuccess, svc::BackendFailure onError) {
  json body{{"displayName", r.DisplayName}};
  if (r.Keys) body["keys"] = keysField(r.Keys);
  call<svc::GetUserDataResult>("getUserDataByDisplayName", std::move(body), readUserData, std::move(onSuccess),
                               std::move(onError));
}

void BackendClient::UpdateUserData(const svc::UpdateUserDataRequest& r, svc::BackendSuccess<svc::UpdateUserDataResult> onSuccess,
                                   svc::BackendFailure onError) {
  call<svc::UpdateUserDataResult>("updateUserData", {{"data", r.Data}, {"permission", permissionName(r.Permission)}}, readUpdate,
                                  std::move(onSuccess), std::move(onError));
}

void BackendClient::UpdateDisplayName(const svc::UpdateDisplayNameRequest& r,
                                      svc::BackendSuccess<svc::DisplayNameResult> onSuccess, svc::BackendFailure onError) {
  // The double braces matter: the inner pair makes an object with one field, while single braces
  // would make an array of two strings.
  call<svc::DisplayNameResult>("updateDisplayName", {{"displayName", r.DisplayName}}, readDisplayName, std::move(onSuccess),
                               std::move(onError));
}

void BackendClient::GetDisplayName(const svc::GetDisplayNameRequest& r, svc::BackendSuccess<svc::DisplayNameResult> onSuccess,
                                   svc::BackendFailure onError) {
  json body = json::object();
  if (!r.AccountId.empty()) body["playFabId"] = r.AccountId;
  call<svc::DisplayNameResult>("getDisplayName", std::move(body), readDisplayName, std::move(onSuccess), std::move(onError));
}

void BackendClient::GetFriendsList(const svc::GetFriendsListRequest& r, svc::BackendSuccess<svc::GetFriendsListResult> onSuccess,
                                   svc::BackendFailure onError) {
  call<svc::GetFriendsListResult>("getFriends", {{"includeSocialFriends", r.IncludeSocialFriends}}, readFriends,
                                  std::move(onSuccess), std::move(onError));
}

void BackendClient::AddFriend(const svc::AddFriendRequest& r, svc::BackendSuccess<svc::AddFriendResult> onSuccess,
                              svc::BackendFailure onError) {
  call<svc::AddFriendResult>("addFriend", {{"playFabId", r.FriendAccountId}}, readAddFriend, std::move(onSuccess),
                             std::move(onError));
}

void BackendClient::RemoveFriend(const svc::RemoveFriendRequest& r, svc::BackendSuccess<svc::EmptyResult> onSuccess,
                                 svc::BackendFailure onError) {
  call<svc::EmptyResult>("removeFriend", {{"playFabId", r.FriendAccountId}}, readEmpty, std::move(onSuccess),
                         std::move(onError));
}

void BackendClient::GetServiceToken(const svc::GetServiceTokenRequest& r, svc::BackendSuccess<svc::ServiceTokenResult> onSuccess,
                                    svc::BackendFailure onError) {
  call<svc::ServiceTokenResult>("getServiceToken", {{"appId", r.AppId}}, readToken, std::move(onSuccess), std::move(onError));
}

void BackendClient::GetServerTime(const svc::GetServerTimeRequest&, svc::BackendSuccess<svc::ServerTimeResult> onSuccess,
                                  svc::BackendFailure onError) {
  call<svc::ServerTimeResult>("getServerTime", json::object(), readServerTime, std::move(onSuccess), std::move(onError));
}

void BackendClient::GetMatchRecord(const svc::GetMatchRecordRequest& r, svc::BackendSuccess<svc::MatchRecordResult> onSuccess,
                                   svc::BackendFailure onError) {
  json body = r.Match.empty() ? json{{"room", r.Room}} : json{{"match", r.Match}};
  call<svc::MatchRecordResult>("getMatchRecord", std::move(body), readMatchRecord, std::move(onSuccess), std::move(onError));
}

void BackendClient::GetMatchHistory(const svc::GetMatchHistoryRequest& r, svc::BackendSuccess<svc::MatchHistoryResult> onSuccess,
                                    svc::BackendFailure onError) {
  call<svc::MatchHistoryResult>("getMatchHistory", {{"limit", r.Limit}}, readHistory, std::move(onSuccess), std::move(onError));
}

void BackendClient::GetDiceStats(svc::BackendSuccess<svc::DiceStatsResult> onSuccess, svc::BackendFailure onError) {
  call<svc::DiceStatsResult>("getDiceStats", json::object(), readDiceStats, std::move(onSuccess), std::move(onError));
}

void BackendClient::GetLedger(const svc::GetLedgerRequest& r, svc::BackendSuccess<svc::LedgerResult> onSuccess,
                              svc::BackendFailure onError) {
  call<svc::LedgerResult>("getLedger", {{"limit", r.Limit}}, readLedger, std::move(onSuccess), std::move(onError));
}

void BackendClient::Economy(const svc::EconomyRequest& r, svc::BackendSuccess<svc::EconomyResult> onSuccess,
                            svc::BackendFailure onError) {
  static const std::set<std::string> kOps = {"getPurse",          "buyItem",          "spinWheel",       "creditPurchase",
                                             "claimLinkBonus",    "claimInviteReward", "claimShareReward"};
  if (!kOps.count(r.Op)) {
    device_.Post([onError] {
      if (onError) onError({"UnknownOperation", "no economy request of that name", {}});
    });
    return;
  }
  json body = json::object();
  for (const auto& [k, v] : r.Texts) body[k] = v;
  for (const auto& [k, v] : r.Numbers) body[k] = v;
  for (const auto& [k, v] : r.Flags) body[k] = v;
  call<svc::EconomyResult>(r.Op, std::move(body), readEconomy, std::move(onSuccess), std::move(onError));
}

}  // namespace plat
