/*
 * Both functions hand UpdateUserData a callback instead of finished totals. The callback reads
 * coins and counters from the record it is given and returns the new values as text, so fields
 * that belong together change in one update.
 */
#include "match/MatchCoins.h"

#include <string>

namespace match {

namespace {
// Adds in 64 bits. A bid comes in negated: 1000 coins and a bid of 250 give "750".
std::string Plus(int64_t a, int64_t b) { return std::to_string(a + b); }
}  // namespace

void ChargeEntryBid(MyPlayerData& record, int bid) {
  record.UpdateUserData("Entry bid", [bid](const MyPlayerData& r) -> std::optional<MyPlayerData::DataMap> {
    return MyPlayerData::DataMap{{MyPlayerData::CoinsKey, Plus(r.GetCoins(), -int64_t(bid))},
                                 {MyPlayerData::GamesPlayedKey, Plus(r.GetPlayedGamesCount(), 1)}};
  });
}

void PayPlacePrize(MyPlayerData& record, int place, int prize, MyGameType type) {
  if (place != 1 && place != 2) return;
  record.UpdateUserData("Prize of place " + std::to_string(place),
                        [place, prize, type](const MyPlayerData& r) -> std::optional<MyPlayerData::DataMap> {
                          MyPlayerData::DataMap update{{MyPlayerData::CoinsKey, Plus(r.GetCoins(), prize)},
                                                       {MyPlayerData::TotalEarningsKey, Plus(r.GetTotalEarnings(), prize)}};
                          // Only first place adds a win, and a Private match matches neither
                          // branch: its winner gets coins and earnings, but no win counter moves.
                          if (place == 1 && type == MyGameType::TwoPlayer)
                            update[MyPlayerData::TwoPlayerWinsKey] = Plus(r.GetTwoPlayerWins(), 1);
                          else if (place == 1 && type == MyGameType::FourPlayer)
                            update[MyPlayerData::FourPlayerWinsKey] = Plus(r.GetFourPlayerWins(), 1);
                          return update;
                        });
}

}  // namespace match
