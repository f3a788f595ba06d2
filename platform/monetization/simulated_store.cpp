#include "platform/monetization/simulated_store.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "common/core/fields.h"

namespace plat {

namespace {

using nlohmann::json;

std::vector<svc::ProductInfo> DefaultCatalogue() {
  return {{"iap.parvani.coin.pack.one", "0,99 €", "5 000 coins"},
          {"iap.parvani.coin.pack.two", "1,99 €", "10 000 coins"},
          {"iap.parvani.coin.pack.three", "4,99 €", "25 000 coins"},
          {"iap.parvani.coin.pack.four", "9,99 €", "75 000 coins"},
          {"iap.parvani.coin.pack.five", "19,99 €", "200 000 coins"}};
}

// Delays are held between 0 and 600 seconds, so 1000 becomes 600; NaN marks a value that could not
// be read and gives the fallback.
double Seconds(const json& j, const char* key, double fallback) {
  double v = msg::RealField(j, key, std::nan(""));  // a read number is never NaN
  return std::isnan(v) ? fallback : std::clamp(v, 0.0, 600.0);
}

std::string Text(const json& j, const char* key, const std::string& fallback) {
  return msg::HasText(j, key) ? msg::TextField(j, key) : fallback;
}

}  // namespace

std::optional<StoreOutcome> ParseStoreOutcome(const std::string& name) {
  if (name == "Completed") return StoreOutcome::Completed;
  if (name == "Cancelled") return StoreOutcome::Cancelled;
  if (name == "Declined") return StoreOutcome::Declined;
  if (name == "Unavailable") return StoreOutcome::Unavailable;
  return std::nullopt;
}

SimulatedStoreSettings SimulatedStoreSettings::FromJson(const json& j) {
  SimulatedStoreSettings s;
  s.catalogue = DefaultCatalogue();
  if (!j.is_object()) return s;
  s.initDelaySeconds = Seconds(j, "initDelaySeconds", s.initDelaySeconds);
  s.purchaseDelaySeconds = Seconds(j, "purchaseDelaySeconds", s.purchaseDelaySeconds);
  s.initError = Text(j, "initError", s.initError);
  if (j.contains("products") && j.at("products").is_array()) {
    // A products array replaces the whole default catalogue, so an empty array leaves nothing to
    // sell. Entries without a text id are skipped; a missing price or title becomes empty text.
    std::vector<svc::ProductInfo> products;
    for (const auto& p : j.at("products"))
      if (p.is_object() && p.contains("id") && p.at("id").is_string())
        products.push_back({p.at("id").get<std::string>(), Text(p, "price", ""), Text(p, "title", "")});
    s.catalogue = std::move(products);
  }
  if (j.contains("outcomes") && j.at("outcomes").is_array())
    for (const auto& o : j.at("outcomes"))
      if (o.is_string())
        if (auto outcome = ParseStoreOutcome(o.get<std::string>())) s.outcomes.push_back(*outcome);
  return s;
}

SimulatedStore::SimulatedStore(eng::Device& device, SimulatedStoreSettings settings)
    : device_(device), settings_(std::move(settings)), due_(device), server_(device) {}

void SimulatedStore::Initialize(const std::vector<std::string>& productIds) {
  // The list is replaced even while a start is under way, so the latest one counts when the start
  // finishes. A call after the start runs the whole start again, with its notices and pending
  // purchases.
  offered_ = productIds;
  if (starting_) return;
  starting_ = true;
  due_.After(settings_.initDelaySeconds, [this] {
    starting_ = false;
    // starting_ is already cleared here, so the game may call Initialize again after a failure.
    if (!settings_.initError.empty()) {
      auto copy = listeners_;
      for (auto& [id, l] : copy)
        if (l.InitializeFailed) l.InitializeFailed(settings_.initError);
      return;
    }
    // Set before the notices, so a listener can read products and prices from inside
    // InitializeSucceeded. Pending purchases follow only after that notice has gone to the
    // listeners.
    initialized_ = true;
    // The loop runs over a copy, because a listener may add or remove listeners during its notice,
    // which could break iteration over the map itself. One removed meanwhile still gets this
    // notice.
    auto copy = listeners_;
    for (auto& [id, l] : copy)
      if (l.InitializeSucceeded) l.InitializeSucceeded();
    // What was bought but never confirmed (the game stopped in between) comes back now.
    for (const auto& p : Pending()) completed(p);
  });
}

// A product must be both asked for in Initialize and present in the catalogue. The pointer leads
// into settings_.catalogue, so it holds only as long as that vector is left unchanged.
const svc::ProductInfo* SimulatedStore::product(const std::string& id) const {
  if (std::find(offered_.begin(), offered_.end(), id) == offered_.end()) return nullptr;
  for (const auto& p : settings_.catalogue)
    if (p.id == id) return &p;
  return nullptr;
}

std::vector<svc::ProductInfo> SimulatedStore::Products() const {
  std::vector<svc::ProductInfo> out;
  if (!initialized_) return out;
  // The result follows the order of the requested IDs, not of the catalogue, and leaves out IDs
  // the catalogue lacks.
  for (const auto& id : offered_)
    if (const auto* p = product(id)) out.push_back(*p);
  return out;
}

std::string SimulatedStore::GetLocalizedPrice(const std::string& productId) const {
  const auto* p = initialized_ ? product(productId) : nullptr;
  return p ? p->localizedPrice : "";
}

// Each refusal goes through failed, so the caller hears of it by notice on a later frame and not
// from this call.
void SimulatedStore::BuyProduct(const std::string& productId) {
  if (!initialized_) return failed(productId, svc::PurchaseFailureReason::PurchasingUnavailable, "the store has not started");
  const auto* p = product(productId);
  if (!p) return failed(productId, svc::PurchaseFailureReason::ProductUnavailable, "the store does not sell " + productId);
  // The list comes from the device store, so an unconfirmed purchase from an earlier run also
  // blocks buying the same product again.
  auto pending = Pending();
  if (std::any_of(pending.begin(), pending.end(), [&](const auto& x) { return x.productId == productId; }))
    return failed(productId, svc::PurchaseFailureReason::ExistingPurchasePending, "a purchase of this product waits for its confirmation");
  // Reached only after the checks above, so a refused purchase does not use up a scripted outcome.
  // A scripted purchase opens no sheet.
  if (!settings_.outcomes.empty()) {
    auto outcome = settings_.outcomes.front();
    settings_.outcomes.pop_front();
    due_.After(settings_.purchaseDelaySeconds, [this, productId, outcome] { finish(productId, outcome); });
    return;
  }
  if (!sheet_) return failed(productId, svc::PurchaseFailureReason::PurchasingUnavailable, "no purchase sheet on this device");
  if (sheetOpen_) return failed(productId, svc::PurchaseFailureReason::PurchasingUnavailable, "another purchase is under way");
  // Set before the sheet is called, since a sheet that answers at once would otherwise have its
  // answer ignored.
  sheetOpen_ = true;
  sheet_(*p, [this, productId](bool buy) {
    if (!sheetOpen_) return;  // a sheet answers once
    sheetOpen_ = false;
    auto outcome = buy ? StoreOutcome::Completed : StoreOutcome::Cancelled;
    due_.After(settings_.purchaseDelaySeconds, [this, productId, outcome] { finish(productId, outcome); });
  });
}

void SimulatedStore::finish(const std::string& productId, StoreOutcome outcome) {
  switch (outcome) {
    case StoreOutcome::Completed: {
      // The store's server charges the purchase and signs its receipt.
      server_.request("purchase", {{"productId", productId}, {"accountId", account_}}, [this, productId](json reply) {
        if (!reply.is_object() || reply.value("ok", false) != true || !reply.contains("receipt") || !reply.at("receipt").is_string() ||
            !reply.contains("transactionId") || !reply.at("transactionId").is_string())
          return failed(productId, svc::PurchaseFailureReason::PurchasingUnavailable, "the store could not be reached");
        svc::PurchaseInfo p{productId, reply.at("transactionId").get<std::string>(), reply.at("receipt").get<std::string>()};
        auto pending = Pending();
        pending.push_back(p);
        savePending(pending);  // before the notice: a crash from here on still delivers it
        completed(p);
      });
      return;
    }
    case StoreOutcome::Cancelled:
      return failed(productId, svc::PurchaseFailureReason::UserCancelled, "the player cancelled the purchase");
    case StoreOutcome::Declined:
      return failed(productId, svc::PurchaseFailureReason::PaymentDeclined, "the payment was declined");
    case StoreOutcome::Unavailable:
      return failed(productId, svc::PurchaseFailureReason::ProductUnavailable, "the product is not available");
  }
}

void SimulatedStore::ConfirmPendingPurchase(const std::string& transactionId) {
  auto pending = Pending();
  auto end = std::remove_if(pending.begin(), pending.end(), [&](const auto& p) { return p.transactionId == transactionId; });
  // An unknown or already confirmed ID removes nothing and leaves the store unwritten.
  if (end == pending.end()) return;
  pending.erase(end, pending.end());
  savePending(pending);
}

std::vector<svc::PurchaseInfo> SimulatedStore::Pending() const {
  std::vector<svc::PurchaseInfo> out;
  auto j = json::parse(device_.storePtr()->GetString(kPendingKey, "[]"), nullptr, false);
  if (!j.is_array()) return out;
  for (const auto& p : j)
    if (p.is_object() && p.contains("productId") && p.at("productId").is_string() && p.contains("transactionId") &&
        p.at("transactionId").is_string())
      out.push_back({p.at("productId").get<std::string>(), p.at("transactionId").get<std::string>(),
                     p.contains("receipt") && p.at("receipt").is_string() ? p.at("receipt").get<std::string>() : ""});
  return out;
}

void SimulatedStore::savePending(const std::vector<svc::PurchaseInfo>& pending) {
  json j = json::array();
  for (const auto& p : pending)
    j.push_back({{"productId", p.productId}, {"transactionId", p.transactionId}, {"receipt", p.receipt}});
  auto& store = *device_.storePtr();
  store.SetString(kPendingKey, j.dump());
  store.Save();
}

// Calls the listeners directly, unlike failed, because its callers already run from due_ and not
// inside BuyProduct.
void SimulatedStore::completed(const svc::PurchaseInfo& p) {
  auto copy = listeners_;
  for (auto& [id, l] : copy)
    if (l.PurchaseCompleted) l.PurchaseCompleted(p);
}

void SimulatedStore::failed(const std::string& productId, svc::PurchaseFailureReason reason, const std::string& error) {
  // Notices never run inside the call that caused them.
  due_.After(0, [this, productId, reason, error] {
    auto copy = listeners_;
    for (auto& [id, l] : copy)
      if (l.PurchaseFailed) l.PurchaseFailed(productId, reason, error);
  });
}

void SimulatedStore::Script(std::initializer_list<StoreOutcome> outcomes) {
  settings_.outcomes.insert(settings_.outcomes.end(), outcomes.begin(), outcomes.end());
}

// IDs count up from 1 and are not reused after a removal, so an old ID cannot remove a newer
// listener.
int SimulatedStore::AddListener(Listener listener) {
  listeners_[++nextListener_] = std::move(listener);
  return nextListener_;
}

void SimulatedStore::RemoveListener(int id) { listeners_.erase(id); }

}  // namespace plat
