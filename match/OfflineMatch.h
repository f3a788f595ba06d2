// A match on this device alone: the local player against bots on every other seat. The bots'
// dice values and delays are drawn here, no room event is sent, and it is practice: no coins
// are taken or paid (the server keeps the purse; online tables are the place for stakes).
#pragma once

#include <cstdint>
#include <vector>

#include "match/MyGameType.h"
#include "services/engine.h"

namespace match {

// Fills the bots' shared lists: `count` dice values 1 to 6 and as many delays between
// max(playerTime / 10, 1.5) and playerTime * 0.125 seconds.
void DrawBotLists(eng::Random& random, float playerTime, int count, std::vector<int32_t>& dice,
                  std::vector<float>& delays);

// Sets the shared game state of `device` up for an offline match of 2 or 4 seats (any other
// count is taken as 4) and loads "GameScene". Does nothing when the match scene has already
// been requested. `bid` only names the table; nothing is charged.
void StartOfflineMatch(eng::Device& device, int seats, MyGameMode mode, int32_t bid);

}  // namespace match
