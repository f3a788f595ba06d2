// What the purse counters show: the record's coins, or the amount a show that is still running
// holds them at (the wheel while it turns: its prize is saved before the turning, and counts in
// only when the wheel stops).
#pragma once

#include <optional>

#include "match/GameManager.h"
#include "services/engine.h"

namespace economy {

struct PurseHold {
  std::optional<int> coins;
};

inline int ShownCoins(eng::Device& device) {
  const auto& hold = device.Singleton<PurseHold>();
  return hold.coins ? *hold.coins : device.Singleton<GameManager>().local.myPlayerData.GetCoins();
}
inline void HoldPurse(eng::Device& device, int coins) { device.Singleton<PurseHold>().coins = coins; }
inline void ReleasePurse(eng::Device& device) { device.Singleton<PurseHold>().coins.reset(); }

}  // namespace economy
