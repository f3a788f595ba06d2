// What the backend core asks of a store: whether a purchase receipt is one the store signed,
// and what it says (the server-to-server check real stores offer). The simulated store's server
// side implements it; the backend core only holds the interface.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace srv {

struct PurchaseReceipt {
  std::string transactionId;
  std::string productId;
  std::string accountId;  // the game account the purchase was made for
  int64_t time = 0;       // seconds since the epoch
};

class PurchaseVerifier {
 public:
  virtual ~PurchaseVerifier() = default;
  // The receipt's contents when the store signed it; nothing for anything else.
  virtual std::optional<PurchaseReceipt> verifyReceipt(const std::string& receipt) = 0;
};

}  // namespace srv
