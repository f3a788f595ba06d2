// The menu's check of the purse before a match: a bid the player cannot pay opens the
// not-enough-coins dialog and nothing else happens. No coins are taken here; the match takes
// the bid when it starts.
#pragma once

#include <cstdint>

namespace rooms {

// True when the local player's coins cover `bid`; otherwise shows the dialog and returns false.
bool CoinsCoverOrTell(int64_t bid);

}  // namespace rooms
