// One buyable emoji pack in the shop (index i is emoji set i + 1): its price, the pack's
// pictures as a preview and the buy button.
#pragma once

#include <functional>
#include <vector>

#include "economy/ShopItemController.h"

class EmojiShopController : public ShopItemController {
 public:
  eng::GameObject* parent = nullptr;  // holds the preview pictures
  // Makes one preview picture under `parent` (the layout's template).
  std::function<eng::GameObject*(eng::GameObject* parent)> emojiTemplate;
  std::vector<eng::PicturePtr> emojiSprites;
  int emojiPerPack = 12;
  int packsCount = 6;

  void fillData(int i);
};
