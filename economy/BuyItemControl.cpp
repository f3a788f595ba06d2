/*
 * Resolves the button's product from its index in the shared product list and polls the store's
 * price, so both can arrive after the button is shown.
 */
#include "economy/BuyItemControl.h"

#include "economy/IAPController.h"
#include "match/GameManager.h"

void BuyItemControl::OnEnable() {
  auto* iap = GameManager::Instance().refs.IAPControl;
  product.clear();
  if (iap && index >= 0 && index < int(iap->productIds.size())) product = iap->productIds[size_t(index)];
  Update();
}

void BuyItemControl::Update() {
  if (!priceText) return;
  auto* t = priceText->GetComponentInChildren<eng::Text>();
  auto* iap = GameManager::Instance().refs.IAPControl;
  if (!t || !iap) return;
  // Retried on each update while product is empty, because OnEnable may have run before
  // IAPController's Awake filled productIds.
  if (product.empty() && index >= 0 && index < int(iap->productIds.size())) product = iap->productIds[size_t(index)];
  std::string price = iap->GetPriceLocalForProduct(product);
  t->text = price.empty() ? "..." : price;
}

void BuyItemControl::buyItem() {
  auto* iap = GameManager::Instance().refs.IAPControl;
  if (!iap || product.empty()) return eng::Log("IAP: the store is not ready");
  iap->BuyProduct(product);
}
