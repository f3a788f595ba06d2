// The coin packs' link to the store. It lives for the whole run once the menu has made it.
//
// A completed purchase is credited by the backend ("creditPurchase" with the store's signed
// receipt: it checks the receipt with the store and credits each transaction once), and only
// after the backend answered is the purchase confirmed to the store. A purchase delivered again
// (after a restart, or to a second listener) that the backend credited before is confirmed
// without a second credit; one the backend refuses for good (a receipt it will never take) is
// confirmed too, and one whose credit could not reach the backend stays pending at the store and
// comes back at the next start.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "services/engine.h"
#include "services/purchasing.h"

class IAPController : public eng::Component {
 public:
  std::string productIdPackOne = "iap.parvani.coin.pack.one";
  std::string productIdPackTwo = "iap.parvani.coin.pack.two";
  std::string productIdPackThree = "iap.parvani.coin.pack.three";
  std::string productIdPackFour = "iap.parvani.coin.pack.four";
  std::string productIdPackFive = "iap.parvani.coin.pack.five";
  std::vector<std::string> productIds;
  bool isInitialized = false;


  void Awake() override;
  void OnEnable() override;
  void OnDisable() override;
  void OnDestroy() override;

  std::string GetPriceLocalForProduct(const std::string& _productId) const;
  void BuyProduct(const std::string& _productId);
  // The coins a product credits (0: not one of ours).
  int CoinsForProduct(const std::string& productId) const;

  void InAppPurchasing_InitializeSucceeded();
  void InAppPurchasing_PurchaseCompleted(const svc::PurchaseInfo& purchase);
  void InAppPurchasing_PurchaseFailed(const std::string& product, svc::PurchaseFailureReason reason, const std::string& error);


 private:
  std::shared_ptr<svc::IPurchasing> store_;
  int listenerId_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
