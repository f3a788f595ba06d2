#include "platform/client/service_wiring.h"

#include <filesystem>

#include "platform/backend/backend_client.h"
#include "platform/chat/chat_client.h"
#include "platform/realtime/realtime_client.h"
#include "platform/share/desktop_share.h"
#include "services/services.h"

namespace client {

InProcessServices::InProcessServices(srv::ServiceCores& cores)
    : cores_(cores), roomsHost_(cores.rooms), chatHost_(cores.chat) {}

void InProcessServices::Connect(eng::Device& device, const DeviceServiceOptions& options) {
  auto& s = svc::DeviceServices(device);
  s.realtime = std::make_shared<plat::RealtimeClient>(device, roomsHost_.connect());
  s.chat = std::make_shared<plat::ChatClient>(device, chatHost_.connect());
  s.backend = std::make_shared<plat::BackendClient>(device, std::make_unique<net::InProcessRequestLink>(cores_.backend));
  auto* social = &cores_.social;
  auto socialClient = std::make_shared<plat::SocialClient>(
      device, std::make_unique<net::InProcessRequestLink>(cores_.social),
      std::make_unique<net::InProcessFetchLink>([social](const std::string& url) { return social->picturePNG(url); }),
      options.social);
  s.social = socialClient;
  WireShareAndPictures(device, socialClient, options);
  auto* cores = &cores_;
  DeviceMonetizationLinks(device).make = [cores](const std::string& route) -> std::unique_ptr<net::RequestLink> {
    if (route == "store") return std::make_unique<net::InProcessRequestLink>(cores->store);
    if (route == "ads") return std::make_unique<net::InProcessRequestLink>(cores->ads);
    return nullptr;
  };
}

void WireShareAndPictures(eng::Device& device, const std::shared_ptr<plat::SocialClient>& social,
                          const DeviceServiceOptions& options) {
  // The default folder carries the device's name, so devices with different names do not share an
  // outbox.
  std::string outbox = options.shareOutbox.empty()
                           ? (std::filesystem::temp_directory_path() / ("parvani-shares-" + device.name())).string()
                           : options.shareOutbox;
  // The log function holds a plain pointer, so it must not run once the device is gone.
  eng::Device* dev = &device;
  svc::DeviceServices(device).share =
      std::make_shared<plat::DesktopShareSheet>(outbox, [dev](const std::string& line) { dev->Log(line); });
  // A weak pointer keeps the hook from holding the client alive after Disconnect(). If the client
  // is gone, the failure is posted to the device, so done does not run inside the caller's own
  // call.
  std::weak_ptr<plat::SocialClient> weak = social;
  device.hooks.downloadPicture = [weak](eng::Device& d, const std::string& url,
                                        std::function<void(eng::PicturePtr, std::string)> done) {
    if (auto sc = weak.lock())
      sc->DownloadPicture(url, std::move(done));
    else
      d.Post([done] { done(nullptr, "no social network client"); });
  };
}

// Assigning empty services releases the device's hold on its clients; one that is shared elsewhere
// lives on.
void Disconnect(eng::Device& device) {
  device.hooks.downloadPicture = nullptr;
  svc::DeviceServices(device) = svc::Services{};
}

}  // namespace client
