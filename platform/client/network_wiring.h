// A device's service clients over the network: ENet for the realtime and chat services, HTTP
// for the backend, the social network and pictures. A server is named by the address of its
// HTTP front ("HOST:PORT"); the other ports come from its GET /services.
#pragma once

#include "platform/client/endpoint.h"
#include "platform/client/service_wiring.h"
#include "services/engine.h"

namespace client {

// The device's realtime, chat, backend and social network clients go to `endpoint`, and to
// another of its live nodes when that one is lost (NodeChoice); pictures stay with `endpoint`.
void ConnectNetwork(eng::Device& device, const NetworkEndpoint& endpoint, const DeviceServiceOptions& options = {});

}  // namespace client
