#include "match/MatchCoins.h"

#include "match/GameManager.h"

namespace match {

void ChargeEntryBid(MyPlayerData&, int) {
  auto& gm = GameManager::Instance();
  if (!gm.choice.offlineMode) gm.local.purseStale = true;
}

void PayPlacePrize(MyPlayerData& record, int, int, MyGameType) {
  if (GameManager::Instance().choice.offlineMode) return;
  record.RefreshPurse();
}

}  // namespace match
