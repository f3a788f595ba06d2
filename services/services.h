// The outside services of one device, as the game code reaches them. The platform fills this
// record when it sets a device up (real clients over the network or in-process, tests with
// whatever they need); game code only reads it.
#pragma once

#include <array>
#include <memory>

#include "services/engine.h"

namespace svc {

class IRealtime;     // services/realtime.h: realtime room service client
class IChat;         // services/chat.h: chat and presence client
class IBackend;      // services/backend.h: game backend client
class ISocial;       // services/social.h: social network SDK
class IShareSheet;   // services/share.h: the device's share sheet
class IPurchasing;   // services/purchasing.h: in-app purchases
class IAdNetwork;    // services/ads.h: one advertising network

// The three advertising networks: a classic ad network, the engine maker's video ad network and
// a mediation network.
enum class AdNetworkKind { Classic = 0, Video = 1, Mediation = 2 };

struct Services {
  std::shared_ptr<IRealtime> realtime;
  std::shared_ptr<IChat> chat;
  std::shared_ptr<IBackend> backend;
  std::shared_ptr<ISocial> social;
  std::shared_ptr<IShareSheet> share;
  std::shared_ptr<IPurchasing> purchasing;
  std::array<std::shared_ptr<IAdNetwork>, 3> ads;  // indexed by AdNetworkKind
};

// The services of the current device (one record per device).
inline Services& DeviceServices() { return eng::Device::current().Singleton<Services>(); }
inline Services& DeviceServices(eng::Device& d) { return d.Singleton<Services>(); }

}  // namespace svc
