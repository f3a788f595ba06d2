#include "economy/IAPController.h"

#include <algorithm>
#include <set>

#include "accounts/CoinsText.h"
#include "match/GameManager.h"
#include "match/Toast.h"
#include "services/services.h"

namespace {

// Purchases of this device being credited now: a second delivery waits for the first's end.
struct CreditsUnderWay {
  std::set<std::string> ids;
};

// The ID becomes an entry in a list separated by semicolons, so one containing ';' would be split
// and not found again. The length limit bounds the stored list: 40 IDs of 64 characters take at
// most 2599 characters.
bool ValidTransactionId(const std::string& id) {
  return !id.empty() && id.size() <= 64 &&
         std::all_of(id.begin(), id.end(), [](char c) { return c > ' ' && c < 127 && c != ';'; });
}

}  // namespace


void IAPController::Awake() {
  if (!gameObject()->parent()) gameObject()->DontDestroyOnLoad();
  GameManager::Instance().refs.IAPControl = this;
  productIds = {productIdPackOne, productIdPackTwo, productIdPackThree, productIdPackFour, productIdPackFive};
  store_ = svc::DeviceServices(device()).purchasing;
  if (store_ && !store_->IsInitialized()) store_->Initialize(productIds);
  // Read after Initialize, so a store that was already running, or that started at once, is
  // noticed although no listener is attached yet.
  isInitialized = store_ && store_->IsInitialized();
}

void IAPController::OnEnable() {
  // A listener ID of 0 means not subscribed; the check prevents a second subscription, which would
  // deliver each event twice.
  if (!store_ || listenerId_) return;
  svc::IPurchasing::Listener l;
  l.InitializeSucceeded = [this] { InAppPurchasing_InitializeSucceeded(); };
  l.InitializeFailed = [](const std::string& error) { eng::Log("IAP: the store did not start: " + error); };
  l.PurchaseCompleted = [this](const svc::PurchaseInfo& p) { InAppPurchasing_PurchaseCompleted(p); };
  l.PurchaseFailed = [this](const std::string& product, svc::PurchaseFailureReason reason, const std::string& error) {
    InAppPurchasing_PurchaseFailed(product, reason, error);
  };
  listenerId_ = store_->AddListener(std::move(l));
}

void IAPController::OnDisable() {
  if (store_ && listenerId_) store_->RemoveListener(listenerId_);
  listenerId_ = 0;
}

void IAPController::OnDestroy() {
  *alive_ = false;
  auto& gm = GameManager::Instance();
  // Cleared only if it still points here, so a newer controller that has registered itself is not
  // removed.
  if (gm.refs.IAPControl == this) gm.refs.IAPControl = nullptr;
}

std::string IAPController::GetPriceLocalForProduct(const std::string& _productId) const {
  return store_ ? store_->GetLocalizedPrice(_productId) : "";
}

void IAPController::BuyProduct(const std::string& _productId) {
  if (!store_) return eng::Log("IAP: no store on this device");
  store_->SetAccount(GameManager::Instance().local.accountId);
  store_->BuyProduct(_productId);
}

// Amounts are matched by position with productIds, so the order set in Awake decides what each
// pack pays: the third entry gives 25000. Before Awake the list is empty and the result is 0.
int IAPController::CoinsForProduct(const std::string& productId) const {
  static constexpr std::array<int, 5> kCoins = {5000, 10000, 25000, 75000, 200000};
  for (size_t i = 0; i < productIds.size() && i < kCoins.size(); ++i)
    if (productIds[i] == productId) return kCoins[i];
  return 0;
}

void IAPController::InAppPurchasing_InitializeSucceeded() { isInitialized = true; }

void IAPController::InAppPurchasing_PurchaseCompleted(const svc::PurchaseInfo& purchase) {
  const int coins = CoinsForProduct(purchase.productId);
  if (coins <= 0) return eng::Log("IAP: completed purchase of an unknown product " + purchase.productId + ", nothing credited");
  if (!ValidTransactionId(purchase.transactionId)) return eng::Log("IAP: a purchase without a usable transaction ID, nothing credited");
  auto& underWay = device().Singleton<CreditsUnderWay>().ids;
  if (!underWay.insert(purchase.transactionId).second) return;  // the other listener credits it

  eng::Device* d = &device();
  std::shared_ptr<svc::IPurchasing> store = store_;
  const std::string id = purchase.transactionId;
  auto& record = d->Singleton<GameManager>().local.myPlayerData;
  // The backend credits the pack once it checked the receipt with the store, once per
  // transaction; the device's pending list only makes it ask again.
  svc::EconomyRequest request{"creditPurchase", {{"receipt", purchase.receipt}}, {}, {}};
  record.ServerAction("IAP credit " + purchase.productId, request,
                      [d, store, id](WriteResult r, const svc::EconomyResult& result, const std::string& refusal) {
                        d->Singleton<CreditsUnderWay>().ids.erase(id);
                        if (r == WriteResult::Failed) {
                          match::ShowToast(*d, "The purchase is not credited yet. It will be, once we reach the server.");
                          return eng::Log("IAP: the credit was not saved; the purchase stays pending");
                        }
                        if (r == WriteResult::Refused) {
                          // A receipt the backend will never take (forged, another account's).
                          eng::Log("IAP: the backend refused the purchase's receipt: " + refusal);
                        } else if (result.Flags.count("credited") && result.Flags.at("credited")) {
                          int64_t coins = result.Numbers.count("coins") ? result.Numbers.at("coins") : 0;
                          eng::Log("IAP: credited " + std::to_string(coins) + " coins");
                          match::ShowToast(*d, "Purchase complete: +" + accounts::CoinsText(int(coins)));
                        }
                        if (store) store->ConfirmPendingPurchase(id);
                      });
}

void IAPController::InAppPurchasing_PurchaseFailed(const std::string& product, svc::PurchaseFailureReason reason,
                                                    const std::string& error) {
  eng::Log("IAP: purchase of " + product + " failed: " + error);
  using R = svc::PurchaseFailureReason;
  switch (reason) {
    case R::UserCancelled: break;  // the player's own answer
    case R::PaymentDeclined: match::ShowToast(device(), "Payment declined"); break;
    case R::ExistingPurchasePending: match::ShowToast(device(), "This pack's last purchase is still being credited"); break;
    case R::PurchasingUnavailable:
    case R::ProductUnavailable: match::ShowToast(device(), "The store is not available now"); break;
    case R::Unknown: match::ShowToast(device(), "The purchase did not go through"); break;
  }
}
