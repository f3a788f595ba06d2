// The game backend client: accounts (custom ID or social network login, linking), per-account
// key/value data with visibility, display names, friends, and tokens for the realtime and chat
// services. Every call returns at once; exactly one of its two callbacks runs later, on the
// device's frame loop, never inside the call.
#pragma once

#include <cstdint>
#include <array>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace svc {

struct BackendError {
  std::string errorName;  // the backend's code name, e.g. "NotAuthenticated"
  std::string errorMessage;
  std::map<std::string, std::vector<std::string>> errorDetails;  // per field: what was wrong

  // One text with the message and every detail, for logs.
  std::string GenerateErrorReport() const {
    std::string out = errorMessage.empty() ? errorName : errorMessage;
    for (const auto& [key, lines] : errorDetails)
      for (const auto& line : lines) out += "\n" + key + ": " + line;
    return out;
  }
};

// Who may read a data key: Public keys are readable by every logged-in account, Private ones
// only by their owner.
enum class UserDataPermission { Private, Public };

struct UserDataRecord {
  std::string Value;
  UserDataPermission Permission = UserDataPermission::Private;
};

using UserDataMap = std::map<std::string, UserDataRecord>;

// --- requests and results

struct LoginWithCustomIDRequest {
  std::string TitleId;  // empty: the client's title (SetTitleId)
  std::string CustomId;
  bool CreateAccount = false;  // create the account when no account has this custom ID
};

struct LoginWithSocialRequest {
  std::string TitleId;      // empty: the client's title
  std::string AccessToken;  // the social network's access token
  bool CreateAccount = false;
};

struct LoginResult {
  std::string AccountId;  // the account ID
  bool NewlyCreated = false;
};

struct LinkSocialAccountRequest {
  std::string AccessToken;
  bool ForceLink = false;  // take the social account away from any other account that has it
};

struct GetUserDataRequest {
  std::string AccountId;                        // empty: the logged-in account
  std::optional<std::vector<std::string>> Keys;  // none: every key
};

struct GetUserDataByDisplayNameRequest {
  std::string DisplayName;
  std::optional<std::vector<std::string>> Keys;
};

struct GetUserDataResult {
  std::string AccountId;
  UserDataMap Data;  // another account's data holds its Public keys only
};

struct UpdateUserDataRequest {
  std::map<std::string, std::string> Data;
  UserDataPermission Permission = UserDataPermission::Private;
};

struct UpdateUserDataResult {};

struct UpdateDisplayNameRequest {
  std::string DisplayName;
};

struct GetDisplayNameRequest {
  std::string AccountId;  // empty: the logged-in account
};

struct DisplayNameResult {
  std::string AccountId;
  std::string DisplayName;  // empty when the account has none
};

struct GetFriendsListRequest {
  bool IncludeSocialFriends = false;  // add social network friends that have accounts here
};

struct FriendInfo {
  std::string FriendAccountId;
  std::string DisplayName;
  bool SocialFriend = false;  // listed because of the social network, not added here
};

struct GetFriendsListResult {
  std::vector<FriendInfo> Friends;  // friends added here in order of adding, then social ones
};

struct AddFriendRequest {
  std::string FriendAccountId;
};

struct AddFriendResult {
  bool Created = false;  // false: the friendship already existed
};

struct RemoveFriendRequest {
  std::string FriendAccountId;
};

struct EmptyResult {};

struct GetServiceTokenRequest {
  std::string AppId;  // the realtime or chat application ID
};

struct ServiceTokenResult {
  std::string Token;
  int64_t Expires = 0;  // seconds since the epoch
};

struct GetServerTimeRequest {};

struct ServerTimeResult {
  int64_t UnixSeconds = 0;  // the backend's clock, UTC seconds since 1970
};

// A change the backend decides (coins, owned items, timed rewards): the client asks, and the
// backend answers with the new values of the keys it changed and what else it decided.
struct EconomyRequest {
  // "getPurse", "buyItem", "spinWheel", "creditPurchase", "claimLinkBonus", "claimInviteReward"
  // or "claimShareReward" (the fields of each: server/backend/README.md).
  std::string Op;
  std::map<std::string, std::string> Texts;
  std::map<std::string, int64_t> Numbers;
  std::map<std::string, bool> Flags;
};

struct EconomyResult {
  std::map<std::string, std::string> Data;  // server-owned keys of the own record as they are now
  std::map<std::string, int64_t> Numbers;   // the reply's whole numbers ("sector", "reward", "coins", ...)
  std::map<std::string, bool> Flags;        // the reply's flags ("paid", "credited")
};

struct GetMatchRecordRequest {
  std::string Room;
  std::string Match;  // when set, that match's record (a history row's) instead of the room's newest
};

struct MatchRecordResult {
  std::string Room;
  std::string Match;
  std::string RecordJson;  // the referee's record of the room's newest match, a JSON object
};

// The player's own newest ledger entries (every change of its coins), newest first.
struct GetLedgerRequest {
  int Limit = 20;  // 1 to 100
};
struct LedgerEntry {
  std::string Id;      // unique: "bid:<match>:<account>", "prize:<match>:<account>", ...
  std::string Reason;  // "bid", "prize", "refund", "purchase", "reward", ...
  int64_t Amount = 0;  // the change
  int64_t Balance = 0; // the coins after it
};
struct LedgerResult {
  std::vector<LedgerEntry> Entries;
  int64_t Coins = 0;
};

// The player's own newest matches, from the referees' records, newest first.
struct GetMatchHistoryRequest {
  int Limit = 20;  // 1 to 50
};
struct MatchHistoryRow {
  std::string Match;    // for GetMatchRecordRequest::Match
  std::string Room;
  int64_t At = 0;       // when it ended, seconds since the epoch (UTC)
  std::string Variant;  // "Classic", "Master", "Quick"
  std::string Kind;     // "TwoPlayer", "FourPlayer", "Private"
  int64_t Bid = 0;
  int Seats = 0;
  int Place = 0;        // 1 to 4; 0 when the player took none (left)
  bool Left = false;
  int64_t Coins = 0;    // what the match did to the purse: prize less bid (refunds counted back)
};
struct MatchHistoryResult {
  std::vector<MatchHistoryRow> Rows;
  int KeptDays = 0;  // records older than this are gone from the history
};

// The player's dice over its newest rolls (at most 1 000) in refereed matches.
struct DiceStatsResult {
  int64_t Rolls = 0;
  std::array<int64_t, 6> Faces{};  // how often 1 to 6 came up
  int64_t Sixes = 0;
  double SixRate = 0, Expected = 1.0 / 6;
  double Low = 0, High = 1;  // the 95% interval of the six rate (Wilson score)
  int64_t LongestWithoutSix = 0;
  int64_t Matches = 0;  // the matches the rolls come from
};

template <class T>
using BackendSuccess = std::function<void(const T&)>;
using BackendFailure = std::function<void(const BackendError&)>;

class IBackend {
 public:
  virtual ~IBackend() = default;

  // The title every login names unless its request names one.
  virtual void SetTitleId(const std::string& titleId) = 0;
  virtual const std::string& TitleId() const = 0;
  // Whether a login succeeded on this client (its session is sent with every later call).
  virtual bool IsLoggedIn() const = 0;

  virtual void LoginWithCustomID(const LoginWithCustomIDRequest& request, BackendSuccess<LoginResult> onSuccess,
                                 BackendFailure onError) = 0;
  virtual void LoginWithSocial(const LoginWithSocialRequest& request, BackendSuccess<LoginResult> onSuccess,
                               BackendFailure onError) = 0;
  // Links a social network account to the logged-in account.
  virtual void LinkSocialAccount(const LinkSocialAccountRequest& request, BackendSuccess<EmptyResult> onSuccess,
                                 BackendFailure onError) = 0;

  virtual void GetUserData(const GetUserDataRequest& request, BackendSuccess<GetUserDataResult> onSuccess,
                           BackendFailure onError) = 0;
  virtual void GetUserDataByDisplayName(const GetUserDataByDisplayNameRequest& request,
                                        BackendSuccess<GetUserDataResult> onSuccess, BackendFailure onError) = 0;
  // Writes keys of the logged-in account; all pairs or none.
  virtual void UpdateUserData(const UpdateUserDataRequest& request, BackendSuccess<UpdateUserDataResult> onSuccess,
                              BackendFailure onError) = 0;

  // Display names are unique among accounts.
  virtual void UpdateDisplayName(const UpdateDisplayNameRequest& request, BackendSuccess<DisplayNameResult> onSuccess,
                                 BackendFailure onError) = 0;
  virtual void GetDisplayName(const GetDisplayNameRequest& request, BackendSuccess<DisplayNameResult> onSuccess,
                              BackendFailure onError) = 0;

  // Friendships are one-way: adding B to A's list does not put A on B's.
  virtual void GetFriendsList(const GetFriendsListRequest& request, BackendSuccess<GetFriendsListResult> onSuccess,
                              BackendFailure onError) = 0;
  virtual void AddFriend(const AddFriendRequest& request, BackendSuccess<AddFriendResult> onSuccess,
                         BackendFailure onError) = 0;
  virtual void RemoveFriend(const RemoveFriendRequest& request, BackendSuccess<EmptyResult> onSuccess,
                            BackendFailure onError) = 0;

  // A signed token with which the realtime or chat service accepts the logged-in account.
  virtual void GetServiceToken(const GetServiceTokenRequest& request, BackendSuccess<ServiceTokenResult> onSuccess,
                               BackendFailure onError) = 0;

  // The backend's clock: timed rewards are measured against it, not against the device's clock
  // that the player can set.
  virtual void GetServerTime(const GetServerTimeRequest& request, BackendSuccess<ServerTimeResult> onSuccess,
                             BackendFailure onError) = 0;

  // The newest match record of a room the logged-in account played in ("NotFound" otherwise).
  virtual void GetMatchRecord(const GetMatchRecordRequest& request, BackendSuccess<MatchRecordResult> onSuccess,
                              BackendFailure onError) = 0;
  virtual void GetLedger(const GetLedgerRequest& request, BackendSuccess<LedgerResult> onSuccess, BackendFailure onError) {
    (void)request;
    (void)onSuccess;
    if (onError) onError({"NotAvailable", "this backend keeps no ledger", {}});
  }

  virtual void GetMatchHistory(const GetMatchHistoryRequest& request, BackendSuccess<MatchHistoryResult> onSuccess,
                               BackendFailure onError) {
    (void)request;
    (void)onSuccess;
    if (onError) onError({"NotAvailable", "this backend keeps no match history", {}});
  }
  virtual void GetDiceStats(BackendSuccess<DiceStatsResult> onSuccess, BackendFailure onError) {
    (void)onSuccess;
    if (onError) onError({"NotAvailable", "this backend keeps no dice statistics", {}});
  }

  // Coins and what they buy: the backend decides and answers with the new values.
  virtual void Economy(const EconomyRequest& request, BackendSuccess<EconomyResult> onSuccess, BackendFailure onError) = 0;
};

}  // namespace svc
