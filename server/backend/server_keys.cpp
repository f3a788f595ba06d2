#include "server/backend/server_keys.h"

#include <charconv>

#include "server/common/names.h"

namespace srv {

const std::set<std::string>& ServerOwnedKeys() {
  static const std::set<std::string> kKeys = {
      keys::kCoins,         keys::kTotalEarnings,    keys::kGamesPlayed,        keys::kTwoPlayerWins,
      keys::kFourPlayerWins, keys::kChats,           keys::kEmoji,              keys::kWheelLastFree,
      keys::kCreditedPurchases, keys::kInvitedFriends, keys::kLinkBonus,        keys::kTitleFirstLogin};
  return kKeys;
}

namespace {

// An avatar is a built-in one by its number or the social network's picture.
bool GoodAvatar(const std::string& v) {
  if (v == "fb") return true;
  if (v.empty() || v.size() > 3) return false;
  for (char c : v)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

json RefuseClientKeys(const std::map<std::string, std::string>& values) {
  json details = json::object();
  std::string names;
  for (const auto& [key, value] : values)
    if (ServerOwnedKeys().count(key)) {
      details[key] = {key + " is kept by the server"};
      names += (names.empty() ? "" : ", ") + key;
    }
  if (!names.empty()) return errorBody("NotAllowed", "only the server writes " + names, details);
  if (auto it = values.find(keys::kAvatarIndex); it != values.end() && !GoodAvatar(it->second))
    details[keys::kAvatarIndex] = {"AvatarIndex must be a built-in avatar's number or \"fb\""};
  if (auto it = values.find(keys::kPlayerName); it != values.end()) {
    std::string why;
    auto normal = NormalizeDisplayName(it->second, &why);
    if (!normal || normal->size() < 1 || normal->size() > 25) details[keys::kPlayerName] = {"PlayerName " + (why.empty() ? "must be 1 to 25 bytes" : why)};
  }
  if (!details.empty()) return errorBody("InvalidParams", "fields out of bounds: data", details);
  return nullptr;
}

std::optional<int64_t> ParseCount(const std::string& text, size_t maxDigits) {
  if (text.empty() || text.size() > maxDigits) return std::nullopt;
  int64_t v = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || p != text.data() + text.size() || v < 0 || text[0] == '-' || text[0] == '+') return std::nullopt;
  return v;
}

namespace {
constexpr int64_t kTicksPerSecond = 10'000'000;
constexpr int64_t kUnixEpochTicks = 621'355'968'000'000'000;  // 1 January 1970
}  // namespace

int64_t TicksOfUnix(int64_t seconds) { return kUnixEpochTicks + seconds * kTicksPerSecond; }
int64_t UnixOfTicks(int64_t ticks) { return (ticks - kUnixEpochTicks) / kTicksPerSecond; }

}  // namespace srv
