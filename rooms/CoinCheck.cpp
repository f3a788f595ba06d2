/*
 * Compares the local player's coins with the bid, where an exact match passes, and raises the
 * dialog otherwise.
 */
#include "rooms/CoinCheck.h"

#include "match/GameManager.h"

namespace rooms {

bool CoinsCoverOrTell(int64_t bid) {
  auto& gm = GameManager::Instance();
  if (int64_t(gm.local.myPlayerData.GetCoins()) >= bid) return true;
  if (auto* dialog = gm.refs.dialog) {
    dialog->SetActive(true);
    dialog->SetAsLastSibling();
  }
  return false;
}

}  // namespace rooms
