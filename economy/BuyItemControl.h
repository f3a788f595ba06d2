// One coin-pack button of the shop: shows the store's price of its product and buys it.
#pragma once

#include <string>

#include "services/engine.h"

class BuyItemControl : public eng::Component {
 public:
  int index = 1;  // entry of IAPController.productIds
  eng::GameObject* priceText = nullptr;
  std::string product;

  void OnEnable() override;
  // The store may start after the shop opened: the price shows once it is known.
  void Update() override;
  void buyItem();
};
