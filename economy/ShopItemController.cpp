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
  auto change = [key, cost, item](const MyPlayerData& record) -> std::optional<MyPlayerData::DataMap> {
    if (record.GetCoins() < cost) return std::nullopt;
    std::string list = key == MyPlayerData::ChatsKey ? record.GetChats() : record.GetEmoji();
    if (list == "error") list.clear();  // no list yet: nothing owned
    if (MyPlayerData::ListOwns(list, item)) return std::nullopt;
    return MyPlayerData::DataMap{{MyPlayerData::CoinsKey, std::to_string(int64_t(record.GetCoins()) - cost)},
                                 {key, list + ";'" + std::to_string(item) + "'"}};
  };
  auto alive = alive_;
  eng::Device* d = &device();
  gm.local.myPlayerData.UpdateUserData(
      "Shop purchase " + key + " " + std::to_string(item), change, [this, alive, d, key, item, cost](WriteResult r) {
        if (!*alive) return;
        buying_ = false;
        auto& record = d->Singleton<GameManager>().local.myPlayerData;
        std::string list = key == MyPlayerData::ChatsKey ? record.GetChats() : record.GetEmoji();
        if (MyPlayerData::ListOwns(list, item)) {
          if (r == WriteResult::Written) match::ShowToast(*d, "Purchase complete: -" + accounts::CoinsText(cost));
          return setOwned();
        }
        if (button)
          if (auto* b = button->GetComponent<eng::Button>()) b->interactable = true;
        if (r == WriteResult::Refused && record.GetCoins() < price) showNotEnoughCoins(*d);
      });
}
