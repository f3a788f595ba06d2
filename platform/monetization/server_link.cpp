#include "platform/monetization/server_link.h"

namespace plat {

ServerLink::~ServerLink() {
  if (pumpId_) device_.RemovePump(pumpId_);
}

void ServerLink::set(std::unique_ptr<net::RequestLink> link) {
  if (pumpId_) device_.RemovePump(pumpId_);
  pumpId_ = 0;
  link_ = std::move(link);
  if (!link_) return;
  pumpId_ = device_.AddPump([this] { link_->poll(); },
                            [this] { return link_->idle() ? eng::Device::kNothingDue : eng::Device::kDueNow; });
}

void ServerLink::request(const std::string& op, net::json body, std::function<void(net::json)> done) {
  if (!link_) {
    device_.Post([done] {
      done({{"ok", false}, {"error", {{"code", "Unavailable"}, {"message", "no server for this service"}}}});
    });
    return;
  }
  link_->request(op, std::move(body), "", std::move(done));
}

}  // namespace plat
