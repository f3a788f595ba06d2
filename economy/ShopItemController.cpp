#include "economy/ShopItemController.h"

#include "accounts/CoinsText.h"
#include "match/GameManager.h"
#include "match/Toast.h"

void ShopItemController::SetText(eng::GameObject* go, const std::string& text) {
  if (!go) return;
  if (auto* t = go->GetComponentInChildren<eng::Text>()) t->text = text;
}

void ShopItemController::showOwnership(const std::string& ownedList) {
  if (!ownedList.empty() && MyPlayerData::ListOwns(ownedList, index)) setOwned();
}

void ShopItemController::setOwned() {
  owned_ = true;
  if (button)
    if (auto* b = button->GetComponent<eng::Button>()) b->interactable = false;
  SetText(buttonText, "Owned");
}

void ShopItemController::showNotEnoughCoins(eng::Device& d) const {
  auto* dialog = notEnoughCoins ? notEnoughCoins : d.Singleton<GameManager>().refs.dialog;
  if (dialog) dialog->SetActive(true);
}

void ShopItemController::buyChat() { buy(MyPlayerData::ChatsKey); }
void ShopItemController::buyEmoji() { buy(MyPlayerData::EmojiKey); }

void ShopItemController::buy(const std::string& key) {
  if (owned_ || buying_) return;
  auto& gm = GameManager::Instance();
  if (gm.local.myPlayerData.GetCoins() < price) {
    showNotEnoughCoins(device());
    return;
  }
  buying_ = true;
  if (button)
    if (auto* b = button->GetComponent<eng::Button>()) b->interactable = false;
  const int cost = price, item = index;
  auto alive = alive_;
  eng::Device* d = &device();
  svc::EconomyRequest request{"buyItem", {{"item", key}}, {{"index", item}}, {}};
  gm.local.myPlayerData.ServerAction(
      "Shop purchase " + key + " " + std::to_string(item), request,
      [this, alive, d, key, item, cost](WriteResult r, const svc::EconomyResult& result, const std::string& refusal) {
        if (!*alive) return;
        buying_ = false;
        auto& record = d->Singleton<GameManager>().local.myPlayerData;
        std::string list = key == MyPlayerData::ChatsKey ? record.GetChats() : record.GetEmoji();
        if (MyPlayerData::ListOwns(list, item)) {
          int64_t paid = result.Numbers.count("price") ? result.Numbers.at("price") : cost;
          if (r == WriteResult::Written) match::ShowToast(*d, "Purchase complete: -" + accounts::CoinsText(int(paid)));
          return setOwned();
        }
        if (button)
          if (auto* b = button->GetComponent<eng::Button>()) b->interactable = true;
        if (r == WriteResult::Refused && refusal == "NotEnoughCoins") showNotEnoughCoins(*d);
        // Owned already on the backend (another device bought it): the purse says so next read.
        if (r == WriteResult::Refused && refusal == "AlreadyOwned") record.RefreshPurse();
      });
}
