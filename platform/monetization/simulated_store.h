// The store of a desktop, which has none: a simulated in-app purchase layer that behaves like a
// phone's store. It sells a catalogue from the settings file, starts after a delay (or fails to
// start), runs each purchase through a confirmation sheet (the game's window draws it) or
// through a scripted outcome, and keeps completed purchases pending in the device store until
// the game confirms them; pending ones are delivered again after the next Initialize.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "platform/monetization/due_calls.h"
#include "platform/monetization/server_link.h"
#include "services/engine.h"
#include "services/purchasing.h"

namespace plat {

// How a simulated purchase ends.
enum class StoreOutcome { Completed, Cancelled, Declined, Unavailable };
std::optional<StoreOutcome> ParseStoreOutcome(const std::string& name);

struct SimulatedStoreSettings {
  std::vector<svc::ProductInfo> catalogue;  // defaults: the game's five coin packs
  double initDelaySeconds = 0.4;
  std::string initError;          // not empty: Initialize fails with this text
  double purchaseDelaySeconds = 0.3;  // from the sheet's answer to the notice
  std::deque<StoreOutcome> outcomes;  // scripted outcomes, used before the sheet is asked

  // From the "SimulatedStore" object of the settings file; missing keys keep the defaults and
  // values of the wrong kind are ignored.
  static SimulatedStoreSettings FromJson(const nlohmann::json& j);
};

class SimulatedStore : public svc::IPurchasing {
 public:
  // The sheet: shows the product and calls `answer(true)` for "Buy", `answer(false)` for
  // "Cancel". Without a sheet and without a scripted outcome a purchase cannot start.
  using Sheet = std::function<void(const svc::ProductInfo& product, std::function<void(bool buy)> answer)>;

  // Pending purchases are kept in `device`'s store, which must outlive this object.
  SimulatedStore(eng::Device& device, SimulatedStoreSettings settings);

  void Initialize(const std::vector<std::string>& productIds) override;
  bool IsInitialized() const override { return initialized_; }
  std::vector<svc::ProductInfo> Products() const override;
  std::string GetLocalizedPrice(const std::string& productId) const override;
  void SetAccount(const std::string& accountId) override { account_ = accountId; }
  void BuyProduct(const std::string& productId) override;
  void ConfirmPendingPurchase(const std::string& transactionId) override;
  int AddListener(Listener listener) override;
  void RemoveListener(int id) override;

  void SetSheet(Sheet sheet) { sheet_ = std::move(sheet); }
  // The store's server (route "store"), which charges a purchase and signs its receipt.
  void SetServer(std::unique_ptr<net::RequestLink> link) { server_.set(std::move(link)); }
  // Queues outcomes for the next purchases (tests and scripts).
  void Script(std::initializer_list<StoreOutcome> outcomes);
  // Purchases waiting for the game's confirmation.
  std::vector<svc::PurchaseInfo> Pending() const;

  static constexpr const char* kPendingKey = "SimulatedStorePending";

 private:
  const svc::ProductInfo* product(const std::string& id) const;
  void finish(const std::string& productId, StoreOutcome outcome);
  void savePending(const std::vector<svc::PurchaseInfo>& pending);
  void completed(const svc::PurchaseInfo& p);
  void failed(const std::string& productId, svc::PurchaseFailureReason reason, const std::string& error);

  eng::Device& device_;
  SimulatedStoreSettings settings_;
  DueCalls due_;
  ServerLink server_;
  std::string account_;
  Sheet sheet_;
  std::vector<std::string> offered_;  // the product IDs the game asked for
  bool initialized_ = false;
  bool starting_ = false;
  bool sheetOpen_ = false;
  std::map<int, Listener> listeners_;
  int nextListener_ = 0;
};

}  // namespace plat
