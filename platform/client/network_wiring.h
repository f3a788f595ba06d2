// A device's service clients over the network: ENet for the realtime and chat services, HTTP
// for the backend, the social network and pictures. A server is named by the address of its
// HTTP front ("HOST:PORT"); the other ports come from its GET /services.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "platform/client/service_wiring.h"
#include "services/engine.h"

namespace client {

struct NetworkEndpoint {
  std::string host = "127.0.0.1";
  uint16_t httpPort = 0;
  uint16_t realtimePort = 0;
  uint16_t chatPort = 0;
  std::string realtimeAppId, chatAppId, backendTitle;
};

// "HOST:PORT" into host and HTTP port; nothing when it does not read as one.
std::optional<NetworkEndpoint> ParseServerAddress(const std::string& address);

// Asks the server's HTTP front where its other services listen (waits at most `timeoutSeconds`).
std::optional<NetworkEndpoint> DiscoverServices(const NetworkEndpoint& http, double timeoutSeconds, std::string* error);

void ConnectNetwork(eng::Device& device, const NetworkEndpoint& endpoint, const DeviceServiceOptions& options = {});

}  // namespace client
