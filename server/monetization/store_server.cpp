#include "server/monetization/store_server.h"

#include <algorithm>

#include "server/common/signed_notes.h"
#include "server/common/token.h"

namespace srv {

namespace {

// 1 to 100 printable ASCII characters.
bool GoodId(const json& body, const char* name) {
  if (!body.contains(name) || !body.at(name).is_string()) return false;
  const auto& s = body.at(name).get_ref<const std::string&>();
  return !s.empty() && s.size() <= 100 && std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

}  // namespace

StoreServer::StoreServer(StoreServerConfig config) : config_(std::move(config)) {
  if (config_.secret.empty()) config_.secret = RandomHex(32);
}

json StoreServer::handle(const std::string& op, const json& body, const std::string&) {
  if (op != "purchase") return errorBody("UnknownOperation", "the store knows only purchase");
  if (!body.is_object() || !GoodId(body, "productId") || !GoodId(body, "accountId"))
    return errorBody("InvalidRequest", "productId and accountId must be texts of 1 to 100 printable characters");
  const std::string product = body.at("productId"), account = body.at("accountId");
  const auto& sold = config_.products;
  if (std::find(sold.begin(), sold.end(), product) == sold.end())
    return errorBody("ProductUnavailable", "the store does not sell this product");
  std::string tx = "T" + RandomHex(12);
  int64_t t = config_.now ? config_.now() : UnixNow();
  json payload = {{"tx", tx}, {"product", product}, {"account", account}, {"time", t}};
  return {{"ok", true}, {"transactionId", tx}, {"receipt", SignNote(config_.secret, payload)}};
}

std::optional<PurchaseReceipt> StoreServer::verifyReceipt(const std::string& receipt) {
  auto p = OpenNote(config_.secret, receipt);
  if (!p) return std::nullopt;
  for (const char* f : {"tx", "product", "account"})
    if (!p->contains(f) || !p->at(f).is_string()) return std::nullopt;
  if (!p->contains("time") || !p->at("time").is_number_integer()) return std::nullopt;
  return PurchaseReceipt{p->at("tx"), p->at("product"), p->at("account"), p->at("time").get<int64_t>()};
}

}  // namespace srv
