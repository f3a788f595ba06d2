// The match's writes to the local player's purse and statistics: the entry bid when the match
// starts, a place's prize when the local player finishes. Both go through the record's one write
// path, computed when their turn comes, so a store purchase or a video reward saved at the same
// time is added to, not overwritten.
#pragma once

#include "accounts/MyPlayerData.h"
#include "match/MyGameType.h"

namespace match {

// "Coins" less the bid and "GamesPlayed" plus one.
void ChargeEntryBid(MyPlayerData& record, int bid);
// The first place's prize with a win of the match's kind, or the second place's prize; other
// places change nothing.
void PayPlacePrize(MyPlayerData& record, int place, int prize, MyGameType type);

}  // namespace match
