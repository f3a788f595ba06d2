#include "rooms/MatchConfigWindow.h"

#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"
#include "rooms/CoinCheck.h"
#include "rooms/SetMyData.h"

void MatchConfigWindow::ShowGameConfiguration(int index) {
  auto& gm = GameManager::Instance();
  if (index == 0) gm.choice.type = MyGameType::TwoPlayer;
  if (index == 1) gm.choice.type = MyGameType::FourPlayer;
  if (index == 2) gm.choice.type = MyGameType::Private;
  if (gameObject()->activeSelf()) OnEnable();  // shown again with the new kind
  gameObject()->SetActive(true);
  gameObject()->SetAsLastSibling();
}

void MatchConfigWindow::OnEnable() {
  auto& gm = GameManager::Instance();
  for (size_t i = 0; i < Toggles.size(); ++i)
    if (Toggles[i]) {
      Toggles[i]->onValueChanged.RemoveListener(listeners_[i]);
      listeners_[i] = Toggles[i]->onValueChanged.AddListener([this, i](bool on) {
        if (!on) return;
        GameManager::Instance().choice.mode = modes[i];
        // One variant at a time.
        for (size_t k = 0; k < Toggles.size(); ++k)
          if (k != i && Toggles[k]) Toggles[k]->setIsOn(false, false);
      });
    }
  currentBidIndex = 0;
  updateBid(true);
  if (Toggles[0]) Toggles[0]->setIsOn(true);
  gm.choice.mode = MyGameMode::Classic;
  const bool isPrivate = gm.choice.type == MyGameType::Private;
  if (TitleText) {
    if (gm.choice.type == MyGameType::TwoPlayer) TitleText->text = "Two Players";
    if (gm.choice.type == MyGameType::FourPlayer) TitleText->text = "Four Players";
    if (isPrivate) TitleText->text = "Private Room";
  }
  if (privateRoomJoin) privateRoomJoin->SetActive(isPrivate);
  if (playButton) playButton->SetActive(!isPrivate);
  if (createButton) createButton->SetActive(isPrivate);
}

void MatchConfigWindow::OnDisable() {
  for (size_t i = 0; i < Toggles.size(); ++i)
    if (Toggles[i]) Toggles[i]->onValueChanged.RemoveListener(listeners_[i]);
  listeners_ = {};
  if (privateRoomJoin) privateRoomJoin->SetActive(false);
  currentBidIndex = 0;
  updateBid(false);
  for (size_t i = 0; i < Toggles.size(); ++i)
    if (Toggles[i]) Toggles[i]->setIsOn(i == 0, false);
}

void MatchConfigWindow::updateBid(bool store) {
  if (bidText) bidText->text = StaticStrings::bidValuesStrings[size_t(currentBidIndex)];
  if (store) GameManager::Instance().choice.payoutCoins = StaticStrings::bidValues[size_t(currentBidIndex)];
  if (MinusButton) MinusButton->interactable = currentBidIndex > 0;
  showAffordable();
}

// The bids the purse covers, before Play: "+" stops at the last of them, and a bid above the
// purse (a purse below the lowest bid) says so.
void MatchConfigWindow::showAffordable() {
  const int coins = GameManager::Instance().local.myPlayerData.GetCoins();
  const size_t i = size_t(currentBidIndex);
  if (PlusButton) PlusButton->interactable = i + 1 < StaticStrings::bidValues.size() && StaticStrings::bidValues[i + 1] <= coins;
  eng::SetActive(tooFewCoins, StaticStrings::bidValues[i] > coins);
}

void MatchConfigWindow::Update() { showAffordable(); }

void MatchConfigWindow::IncreaseBid() {
  const size_t next = size_t(currentBidIndex) + 1;
  if (next < StaticStrings::bidValues.size() && StaticStrings::bidValues[next] <= GameManager::Instance().local.myPlayerData.GetCoins()) {
    ++currentBidIndex;
    updateBid(true);
  }
}

void MatchConfigWindow::DecreaseBid() {
  if (currentBidIndex >= 1) {
    --currentBidIndex;
    updateBid(true);
  }
}

void MatchConfigWindow::startGame() {
  auto& gm = GameManager::Instance();
  if (!rooms::CoinsCoverOrTell(gm.choice.payoutCoins)) return;
  auto* hub = gm.refs.onlineHub;
  if (!hub) return;
  if (gm.choice.type == MyGameType::Private) {
    if (!gm.choice.JoinedByID) {
      eng::Log("Joined and created");
      hub->CreatePrivateRoom();
    } else {
      eng::Log("Joined by id!");
    }
    if (auto* opener = gm.refs.matchPlayerObject ? gm.refs.matchPlayerObject->GetComponent<SetMyData>() : nullptr)
      opener->MatchPlayer();
    return;
  }
  eng::Log("startGame: random match");
  hub->startRandomGame();
}

void MatchConfigWindow::setCreatedProvateRoom() { GameManager::Instance().choice.JoinedByID = false; }

void MatchConfigWindow::HideThisScreen() { gameObject()->SetActive(false); }
