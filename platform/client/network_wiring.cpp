#include "platform/client/network_wiring.h"

#include <httplib.h>

#include <charconv>
#include <nlohmann/json.hpp>

#include "platform/backend/backend_client.h"
#include "platform/chat/chat_client.h"
#include "platform/net/enet_link.h"
#include "platform/net/http_links.h"
#include "platform/realtime/realtime_client.h"
#include "platform/social/social_client.h"
#include "services/services.h"

namespace client {

std::optional<NetworkEndpoint> ParseServerAddress(const std::string& address) {
  auto colon = address.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 >= address.size()) return std::nullopt;
  NetworkEndpoint e;
  e.host = address.substr(0, colon);
  unsigned port = 0;
  auto digits = address.substr(colon + 1);
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || port == 0 || port > 65535) return std::nullopt;
  e.httpPort = uint16_t(port);
  return e;
}

std::optional<NetworkEndpoint> DiscoverServices(const NetworkEndpoint& http, double timeoutSeconds, std::string* error) {
  httplib::Client cli(http.host, http.httpPort);
  auto whole = std::chrono::duration<double>(timeoutSeconds);
  cli.set_connection_timeout(std::chrono::duration_cast<std::chrono::microseconds>(whole));
  cli.set_read_timeout(std::chrono::duration_cast<std::chrono::microseconds>(whole));
  auto res = cli.Get("/services");
  if (!res || res->status != 200) {
    if (error) *error = res ? "the server answered " + std::to_string(res->status) : "no answer from the server";
    return std::nullopt;
  }
  auto j = nlohmann::json::parse(res->body, nullptr, false);
  if (j.is_discarded() || !j.is_object() || !j.value("realtimePort", nlohmann::json()).is_number_integer() ||
      !j.value("chatPort", nlohmann::json()).is_number_integer()) {
    if (error) *error = "the server's service list does not read";
    return std::nullopt;
  }
  NetworkEndpoint e = http;
  e.realtimePort = uint16_t(j["realtimePort"].get<int>());
  e.chatPort = uint16_t(j["chatPort"].get<int>());
  e.realtimeAppId = j.value("realtimeAppId", std::string());
  e.chatAppId = j.value("chatAppId", std::string());
  e.backendTitle = j.value("backendTitle", std::string());
  return e;
}

void ConnectNetwork(eng::Device& device, const NetworkEndpoint& e, const DeviceServiceOptions& options) {
  auto& s = svc::DeviceServices(device);
  std::string base = "http://" + e.host + ":" + std::to_string(e.httpPort);
  auto realtime = std::make_shared<plat::RealtimeClient>(device, std::make_unique<net::EnetMessageLink>(e.host, e.realtimePort));
  // A room on another node: its host is "address:port".
  realtime->SetLinkFactory([](const std::string& host) -> std::unique_ptr<net::MessageLink> {
    size_t colon = host.rfind(':');
    int port = 0;
    if (colon == std::string::npos || colon == 0) return nullptr;
    auto [p, ec] = std::from_chars(host.data() + colon + 1, host.data() + host.size(), port);
    if (ec != std::errc() || p != host.data() + host.size() || port < 1 || port > 65535) return nullptr;
    return std::make_unique<net::EnetMessageLink>(host.substr(0, colon), uint16_t(port));
  });
  s.realtime = realtime;
  s.chat = std::make_shared<plat::ChatClient>(device, std::make_unique<net::EnetMessageLink>(e.host, e.chatPort));
  s.backend = std::make_shared<plat::BackendClient>(device, std::make_unique<net::HttpRequestLink>(base, "backend"));
  auto social = std::make_shared<plat::SocialClient>(device, std::make_unique<net::HttpRequestLink>(base, "social"),
                                                     std::make_unique<net::HttpFetchLink>(base), options.social);
  s.social = social;
  WireShareAndPictures(device, social, options);
  DeviceMonetizationLinks(device).make = [base](const std::string& route) -> std::unique_ptr<net::RequestLink> {
    return std::make_unique<net::HttpRequestLink>(base, route);
  };
}

}  // namespace client
