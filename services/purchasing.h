// The in-app purchase layer: initialisation, products by identifier with localized prices, and
// purchases with completed and failed notices. Notices arrive on the device's frame loop.
//
// A completed purchase stays pending at the store until the game confirms it with
// ConfirmPendingPurchase (after it has credited the goods); pending purchases are delivered
// again, as completed, after the next Initialize, so a purchase interrupted by a crash or a
// restart is not lost. Each purchase has its own transaction ID, so the game can credit it once.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace svc {

struct ProductInfo {
  std::string id;
  std::string localizedPrice;  // as the store shows it, e.g. "0,99 €"
  std::string title;
};

struct PurchaseInfo {
  std::string productId;
  std::string transactionId;  // unique per purchase, stable across deliveries
  // The store's signed proof of the purchase, which the game's server checks with the store
  // before it credits anything (empty: the store gave none).
  std::string receipt;
};

// Why a purchase did not complete.
enum class PurchaseFailureReason {
  PurchasingUnavailable,  // the layer is not initialised or the store cannot be reached
  ProductUnavailable,     // the store does not sell this product
  UserCancelled,
  PaymentDeclined,
  ExistingPurchasePending,  // this product has a purchase waiting for its confirmation
  Unknown,
};

class IPurchasing {
 public:
  struct Listener {
    std::function<void()> InitializeSucceeded;
    std::function<void(const std::string& error)> InitializeFailed;
    std::function<void(const PurchaseInfo& purchase)> PurchaseCompleted;
    std::function<void(const std::string& productId, PurchaseFailureReason reason, const std::string& error)> PurchaseFailed;
  };

  virtual ~IPurchasing() = default;
  // Starts the layer for these products; InitializeSucceeded or InitializeFailed follows, then
  // PurchaseCompleted for every purchase still pending.
  virtual void Initialize(const std::vector<std::string>& productIds) = 0;
  virtual bool IsInitialized() const = 0;
  virtual std::vector<ProductInfo> Products() const = 0;
  // The localized price text, or "" for an unknown product.
  virtual std::string GetLocalizedPrice(const std::string& productId) const = 0;
  // The game account purchases are made for (the store writes it into each receipt).
  virtual void SetAccount(const std::string& accountId) = 0;
  // Runs the store's purchase dialog; PurchaseCompleted or PurchaseFailed follows.
  virtual void BuyProduct(const std::string& productId) = 0;
  // The game has credited this purchase: the store forgets it. Unknown IDs are ignored.
  virtual void ConfirmPendingPurchase(const std::string& transactionId) = 0;

  // Listeners are kept by id so a component can stop listening when it is deactivated.
  virtual int AddListener(Listener listener) = 0;
  virtual void RemoveListener(int id) = 0;
};

}  // namespace svc
