// The match's coins as the device sees them. The device writes none: the server keeps the purse
// and the statistics. Online, the server takes every bid when the match begins and pays the
// prizes from the places its referee gave; the device reads its record again after the match.
// Offline, against the computer on this device, a match is practice and takes and pays nothing.
#pragma once

#include "accounts/MyPlayerData.h"
#include "match/MyGameType.h"

namespace match {

// The match begins: online, the purse is read again once the match is over.
void ChargeEntryBid(MyPlayerData& record, int bid);
// The local player has a place: online, the server's prize and win counts are read now.
void PayPlacePrize(MyPlayerData& record, int place, int prize, MyGameType type);

}  // namespace match
