// What a chat set and an emoji pack in the shop have in common: a price, a buy button, and the
// purchase with coins, which the backend decides ("buyItem": it charges its own price and adds
// the item to "Chats" or "Emoji"). "Owned" shows only after the backend confirmed it; a refusal
// or failure changes nothing.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "services/engine.h"

class ShopItemController : public eng::Component {
 public:
  eng::GameObject* priceText = nullptr;
  eng::GameObject* chatName = nullptr;
  eng::GameObject* button = nullptr;
  eng::GameObject* buttonText = nullptr;
  // The shop's own not-enough-coins dialog (the menu's, which speaks of bids, when unset).
  eng::GameObject* notEnoughCoins = nullptr;
  int price = 0;
  int index = 0;
  std::vector<eng::GameObject*> bubbles;

  void OnDestroy() override { *alive_ = false; }

  void buyChat();
  void buyEmoji();
  bool owned() const { return owned_; }
  bool buying() const { return buying_; }

 protected:
  // Marks the item as owned when the record's list holds it.
  void showOwnership(const std::string& ownedList);
  void setOwned();
  static void SetText(eng::GameObject* go, const std::string& text);

 private:
  void buy(const std::string& key);
  void showNotEnoughCoins(eng::Device& d) const;

  bool owned_ = false;
  bool buying_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
