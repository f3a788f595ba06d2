// A simulated store's or ad network's link to its own server (server/monetization), polled from
// a device pump so that replies arrive on the device's frame loop. Without a link, requests
// are answered "Unavailable" on the next frame.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/transport/link.h"
#include "services/engine.h"

namespace plat {

class ServerLink {
 public:
  explicit ServerLink(eng::Device& device) : device_(device) {}
  ~ServerLink();
  ServerLink(const ServerLink&) = delete;
  ServerLink& operator=(const ServerLink&) = delete;

  void set(std::unique_ptr<net::RequestLink> link);
  bool connected() const { return link_ != nullptr; }
  void request(const std::string& op, net::json body, std::function<void(net::json)> done);

 private:
  eng::Device& device_;
  std::unique_ptr<net::RequestLink> link_;
  uint64_t pumpId_ = 0;
};

}  // namespace plat
