// The in-app purchase layer: initialisation, products by identifier with localized prices, and
// purchases with completed and failed notices. Notices arrive on the device's frame loop.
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

class IPurchasing {
 public:
  struct Listener {
    std::function<void()> InitializeSucceeded;
    std::function<void(const std::string& error)> InitializeFailed;
    std::function<void(const std::string& productId)> PurchaseCompleted;
    std::function<void(const std::string& productId, const std::string& error)> PurchaseFailed;
  };

  virtual ~IPurchasing() = default;
  // Starts the layer for these products; InitializeSucceeded or InitializeFailed follows.
  virtual void Initialize(const std::vector<std::string>& productIds) = 0;
  virtual bool IsInitialized() const = 0;
  virtual std::vector<ProductInfo> Products() const = 0;
  // The localized price text, or "" for an unknown product.
  virtual std::string GetLocalizedPrice(const std::string& productId) const = 0;
  // Runs the store's purchase dialog; PurchaseCompleted or PurchaseFailed follows.
  virtual void BuyProduct(const std::string& productId) = 0;

  // Listeners are kept by id so a component can stop listening when it is deactivated.
  virtual int AddListener(Listener listener) = 0;
  virtual void RemoveListener(int id) = 0;
};

}  // namespace svc
