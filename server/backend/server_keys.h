// The keys of a player's data that only the server writes (coins, statistics, owned items and
// the memories of purchases, rewards, links and the wheel), and the checks of the keys a client
// writes itself. The keys keep their names and values: the game reads them as before.
#pragma once

#include <map>
#include <set>
#include <string>

#include "common/core/core.h"

namespace srv {

namespace keys {
inline const std::string kCoins = "Coins";
inline const std::string kTotalEarnings = "TotalEarnings";
inline const std::string kGamesPlayed = "GamesPlayed";
inline const std::string kTwoPlayerWins = "TwoPlayerWins";
inline const std::string kFourPlayerWins = "FourPlayerWins";
inline const std::string kChats = "Chats";
inline const std::string kEmoji = "Emoji";
inline const std::string kWheelLastFree = "FortuneWheelLastFreeTime";  // UTC ticks (100 ns since year 1)
inline const std::string kCreditedPurchases = "CreditedPurchases";
inline const std::string kInvitedFriends = "InvitedFriends";
inline const std::string kLinkBonus = "LinkBonusPaid";
inline const std::string kTitleFirstLogin = "TitleFirstLogin";
inline const std::string kAvatarIndex = "AvatarIndex";
inline const std::string kPlayerName = "PlayerName";
}  // namespace keys

const std::set<std::string>& ServerOwnedKeys();

// NotAllowed naming every server-owned key among `values`, else InvalidParams for a cosmetic
// key of the wrong shape; null when the client may write all of them.
json RefuseClientKeys(const std::map<std::string, std::string>& values);

// A count as the data keeps it: decimal digits, at most `maxDigits` (15: coins; 18: ticks) of
// them; nothing otherwise.
std::optional<int64_t> ParseCount(const std::string& text, size_t maxDigits = 15);

// Seconds since the epoch as the ticks the wheel's time is kept in, and back.
int64_t TicksOfUnix(int64_t seconds);
int64_t UnixOfTicks(int64_t ticks);

}  // namespace srv
