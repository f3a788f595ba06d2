// Puts a device's service clients in place: over the in-process transport to a set of cores in
// this process, or (see platform/net) over the network.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/social/social_client.h"
#include "platform/transport/inprocess.h"
#include "server/bundle/service_cores.h"
#include "services/engine.h"

namespace client {

struct DeviceServiceOptions {
  plat::SocialClientOptions social;
  std::string shareOutbox;  // folder for the desktop share sheet; empty: a temp folder
};

// Links to the servers of the simulated store ("store") and ad networks ("ads") of a device,
// put in place with its other clients (the store and the networks are made later, from the
// settings file).
struct MonetizationLinks {
  std::function<std::unique_ptr<net::RequestLink>(const std::string& route)> make;
};
inline MonetizationLinks& DeviceMonetizationLinks(eng::Device& device) { return device.Singleton<MonetizationLinks>(); }

// Hosts for the connection-oriented cores, shared by every device of the process.
class InProcessServices {
 public:
  explicit InProcessServices(srv::ServiceCores& cores);
  // Creates the device's realtime, chat, backend, social and share clients and its picture
  // download hook, all over the in-process transport.
  void Connect(eng::Device& device, const DeviceServiceOptions& options = {});
  srv::ServiceCores& cores() { return cores_; }

 private:
  srv::ServiceCores& cores_;
  net::InProcessConnectionHost roomsHost_;
  net::InProcessConnectionHost chatHost_;
};

// The share sheet and the picture-download hook of a device whose social client is in place.
void WireShareAndPictures(eng::Device& device, const std::shared_ptr<plat::SocialClient>& social,
                          const DeviceServiceOptions& options);

// Removes a device's clients (before the cores go away).
void Disconnect(eng::Device& device);

}  // namespace client
