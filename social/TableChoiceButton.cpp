#include "social/TableChoiceButton.h"

#include "match/GameManager.h"
#include "match/OfflineMatch.h"
#include "rooms/CoinCheck.h"
#include "social/MainMenu.h"

void TableChoiceButton::Awake() {
  auto* button = GetComponent<eng::Button>();
  if (!button) return;
  button->onClick.RemoveAllListeners();
  button->onClick.AddListener([this] { startGame(); });
}

void TableChoiceButton::Update() {
  const int affordable = fee <= GameManager::Instance().local.myPlayerData.GetCoins() ? 1 : 0;
  if (affordable == shown_) return;
  shown_ = affordable;
  if (playBadge) playBadge->color = affordable ? eng::Color{1, 1, 1, 1} : eng::Color{0.55f, 0.55f, 0.55f, 1};
  if (playText) playText->text = affordable ? "Play" : "Need coins";
}

void TableChoiceButton::startGame() {
  auto& gm = GameManager::Instance();
  gm.roster.GameScene = "GameScene";
  gm.choice.requiredPlayers = tableNumber;
  eng::Log("Fee: " + std::to_string(fee) + "  Coins: " + std::to_string(gm.local.myPlayerData.GetCoins()));
  if (!rooms::CoinsCoverOrTell(fee)) return;
  if (!gm.choice.offlineMode) {
    // The seats on the button are the seats searched for, whatever kind was chosen last.
    if (auto* menu = gm.refs.mainMenu)
      menu->startQuickGameTableNumer(tableNumber, fee);
    else
      eng::Log("Table: no menu to search from");
    return;
  }
  gm.choice.payoutCoins = fee;
  // Loads the match scene once, however often the button is pressed.
  match::StartOfflineMatch(device(), tableNumber, gm.choice.mode, fee);
}
