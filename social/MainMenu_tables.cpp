// The menu's game-start actions around the table screen: opening and closing it (online, or
// against the computer), and the quick-play searches.
#include <algorithm>

#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"
#include "rooms/CoinCheck.h"
#include "social/MainMenu.h"

namespace {

bool IsBid(int32_t fee) {
  const auto& bids = StaticStrings::bidValues;
  return std::find(bids.begin(), bids.end(), fee) != bids.end();
}

// Quick play searches a public kind at one of the game's bids: a private kind, or the bid
// of a practice table or of no choice at all, would make a key nobody else searches.
void NormaliseQuickChoice(MatchChoice& c) {
  if (c.type == MyGameType::Private) c.type = MyGameType::TwoPlayer;
  if (!IsBid(c.payoutCoins)) c.payoutCoins = StaticStrings::bidValues[0];
}

}  // namespace

void MainMenu::showSelectTableScene() {
  auto& gm = GameManager::Instance();
  const bool offline = gm.choice.offlineMode;
  eng::SetActive(TheMillButton, !offline);
  eng::SetActive(menuCanvas, false);
  eng::SetActive(gameTitle, false);
  if (tablesCanvas) {
    tablesCanvas->SetActive(true);
    tablesCanvas->SetAsLastSibling();
  }
  refreshQuickGameText();
}

void MainMenu::backToMenuFromTableSelect() {
  auto& gm = GameManager::Instance();
  // The offline entry marked this device as its own room's owner; with no room, nothing is.
  if (gm.choice.offlineMode && !gm.roster.gameSceneStarted) gm.choice.roomOwner = false;
  gm.choice.offlineMode = false;
  eng::SetActive(tablesCanvas, false);
  eng::SetActive(menuCanvas, true);
  eng::SetActive(gameTitle, true);
}

void MainMenu::playOffline() {
  auto& gm = GameManager::Instance();
  gm.choice.offlineMode = true;
  gm.choice.roomOwner = true;
  showSelectTableScene();
}

void MainMenu::setTableNumber(int tableNumber) {
  auto& gm = GameManager::Instance();
  gm.choice.type = tableNumber == 2 ? MyGameType::TwoPlayer : MyGameType::FourPlayer;
  gm.choice.requiredPlayers = tableNumber == 2 ? 2 : 4;
}

void MainMenu::startQuickGame() {
  auto& gm = GameManager::Instance();
  NormaliseQuickChoice(gm.choice);
  if (!rooms::CoinsCoverOrTell(gm.choice.payoutCoins)) return;
  auto* hub = gm.refs.onlineHub;
  if (!hub) {
    eng::Log("startQuickGame: not connected");
    return;
  }
  hub->startRandomGame();
}

void MainMenu::startQuickGameTableNumer(int tableNumer, int fee) {
  setTableNumber(tableNumer);
  GameManager::Instance().choice.payoutCoins = fee;
  startQuickGame();
}

// A table's search, even a cancelled one, is the last choice that quick play repeats.
void MainMenu::refreshQuickGameText() {
  if (!quickGameText || !quickGameText->activeInHierarchy()) return;
  auto* t = quickGameText->GetComponent<eng::Text>();
  if (!t) return;
  auto label = quickGameLabel();
  if (t->text != label) t->text = label;
}

std::string MainMenu::quickGameLabel() {
  MatchChoice c = GameManager::Instance().choice;
  NormaliseQuickChoice(c);
  const auto& bids = StaticStrings::bidValues;
  size_t at = size_t(std::find(bids.begin(), bids.end(), c.payoutCoins) - bids.begin());
  return ToString(c.mode) + ", " + (c.type == MyGameType::TwoPlayer ? "2 Players" : "4 Players") + ", " +
         StaticStrings::bidValuesStrings[at];
}
