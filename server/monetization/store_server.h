// The server side of the simulated store: it "charges" a purchase and signs its receipt with
// the store's own secret (which no client sees), and answers the backend's server-to-server
// check of a receipt, as a phone's store does.
//   purchase {productId, accountId} -> {transactionId, receipt}
// The receipt is a signed note (server/common/signed_notes.h) with
// {"tx": transaction ID, "product": product ID, "account": game account, "time": seconds}.
// Thread safe: it keeps nothing but its settings.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/core/core.h"
#include "server/common/purchase_verifier.h"

namespace srv {

struct StoreServerConfig {
  std::string secret;                  // empty: a random one of this process
  std::vector<std::string> products;   // what the store sells
  std::function<int64_t()> now;        // seconds since the epoch; the wall clock when empty
};

class StoreServer : public RequestCore, public PurchaseVerifier {
 public:
  explicit StoreServer(StoreServerConfig config);
  json handle(const std::string& op, const json& body, const std::string& session) override;
  std::optional<PurchaseReceipt> verifyReceipt(const std::string& receipt) override;

 private:
  StoreServerConfig config_;
};

}  // namespace srv
