// One chat set in the shop: its name, price, up to six preview bubbles and the buy button.
#pragma once

#include "economy/ShopItemController.h"

class ChatShopController : public ShopItemController {
 public:
  void fillData(int i);
};
