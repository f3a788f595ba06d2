#include "economy/ChatShopController.h"

#include "accounts/CoinsText.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"

void ChatShopController::fillData(int i) {
  if (i < 0 || i >= int(StaticStrings::chatNames.size())) return;
  index = i;
  price = StaticStrings::chatPrices[size_t(i)];
  SetText(priceText, accounts::CoinsText(price));
  SetText(chatName, StaticStrings::chatNames[size_t(i)]);
  const auto& messages = StaticStrings::chatMessagesExtended[size_t(i)];
  for (size_t k = 0; k < bubbles.size(); ++k) {
    if (!bubbles[k]) continue;
    bool used = k < messages.size();
    if (used)
      if (auto* first = bubbles[k]->child(0))
        if (auto* t = first->GetComponent<eng::Text>()) t->text = messages[k];
    bubbles[k]->SetActive(used);
  }
  showOwnership(GameManager::Instance().local.myPlayerData.GetChats());
}
