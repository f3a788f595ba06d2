// What the match history, the replay and the dice statistics say, in the game's words.
#pragma once

#include <cstdint>
#include <string>

#include "services/backend.h"

namespace history {

// "1st", "2nd", "3rd", "4th"; "Left" for a player who left; "-" when no place was given.
std::string PlaceText(int place, bool left);
// "+500", "-2 000", "0".
std::string CoinsChangeText(int64_t coins);
// "Classic, 2 players" or "Quick, private, 4 players".
std::string ModeText(const std::string& variant, const std::string& kind, int seats);
// "4 Jan 2027, 15:20", in the device's time zone.
std::string DateText(int64_t unixSeconds);
// "Sixes: 17.2% (expected 16.7%, 95%: 15.0-19.6%)".
std::string SixesText(const svc::DiceStatsResult& stats);
// "Longest run without a six: 23".
std::string LongestRunText(const svc::DiceStatsResult& stats);
// "Your last 1 000 rolls in 14 matches" and the like.
std::string RollsCountText(const svc::DiceStatsResult& stats);
// A share as "17.2%".
std::string PercentText(double share);

}  // namespace history
