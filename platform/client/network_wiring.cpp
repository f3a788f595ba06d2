#include "platform/client/network_wiring.h"

#include <charconv>

#include "platform/backend/backend_client.h"
#include "platform/chat/chat_client.h"
#include "platform/client/node_choice.h"
#include "platform/net/enet_link.h"
#include "platform/net/http_links.h"
#include "platform/realtime/realtime_client.h"
#include "platform/social/social_client.h"
#include "services/services.h"

namespace client {

void ConnectNetwork(eng::Device& device, const NetworkEndpoint& e, const DeviceServiceOptions& options) {
  auto& s = svc::DeviceServices(device);
  std::string base = "http://" + e.host + ":" + std::to_string(e.httpPort);
  auto choice = std::make_shared<NodeChoice>(e);
  auto realtime = std::make_shared<plat::RealtimeClient>(device, std::make_unique<NodeMessageLink>(choice, NodeMessageLink::Service::Realtime));
  // A room on another node: its host is "address:port".
  realtime->SetLinkFactory([choice](const std::string& host) -> std::unique_ptr<net::MessageLink> {
    size_t colon = host.rfind(':');
    int port = 0;
    if (colon == std::string::npos || colon == 0) return nullptr;
    auto [p, ec] = std::from_chars(host.data() + colon + 1, host.data() + host.size(), port);
    if (ec != std::errc() || p != host.data() + host.size() || port < 1 || port > 65535) return nullptr;
    return std::make_unique<NodeMessageLink>(choice, host.substr(0, colon), uint16_t(port));
  });
  s.realtime = realtime;
  s.chat = std::make_shared<plat::ChatClient>(device, std::make_unique<NodeMessageLink>(choice, NodeMessageLink::Service::Chat));
  s.backend = std::make_shared<plat::BackendClient>(device, std::make_unique<NodeRequestLink>(choice, "backend"));
  auto social = std::make_shared<plat::SocialClient>(device, std::make_unique<NodeRequestLink>(choice, "social"),
                                                     std::make_unique<net::HttpFetchLink>(base), options.social);
  s.social = social;
  WireShareAndPictures(device, social, options);
  DeviceMonetizationLinks(device).make = [base](const std::string& route) -> std::unique_ptr<net::RequestLink> {
    return std::make_unique<net::HttpRequestLink>(base, route);
  };
}

}  // namespace client
