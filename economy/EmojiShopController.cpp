#include "economy/EmojiShopController.h"

#include "accounts/StaticGameVariablesController.h"
#include "accounts/CoinsText.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"

void EmojiShopController::fillData(int i) {
  if (auto* holder = StaticGameVariablesController::Find()) {
    emojiSprites = holder->emoji;
    emojiPerPack = StaticGameVariablesController::emojiPerPack;
    packsCount = StaticGameVariablesController::emojiPacks;
  }
  if (i < 0 || i >= int(StaticStrings::emojisPrices.size()) || i >= packsCount - 1) return;
  index = i;
  price = StaticStrings::emojisPrices[size_t(i)];
  SetText(priceText, accounts::CoinsText(price));
  if (parent && emojiTemplate)
    for (int j = 0; j < emojiPerPack; ++j) {
      size_t picture = size_t(emojiPerPack * (i + 1) + j);
      auto* preview = emojiTemplate(parent);
      if (!preview) continue;
      if (auto* img = preview->GetComponentInChildren<eng::Image>())
        img->sprite = picture < emojiSprites.size() ? emojiSprites[picture] : nullptr;
    }
  showOwnership(GameManager::Instance().local.myPlayerData.GetEmoji());
}
