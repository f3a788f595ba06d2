// The backend and share-sheet calls (the social network's are in ServiceCalls_social.cpp: the two
// client headers cannot be included together yet).
#include "match/ServiceCalls.h"

#include "match/Toast.h"
#include "services/backend.h"
#include "services/services.h"
#include "services/share.h"

namespace match {

void AddFriendRequest(const std::string& accountId, std::function<void()> ok,
                      std::function<void(const std::string& errorCode)> failed) {
  auto backend = svc::DeviceServices().backend;
  if (!backend) {
    eng::Device::current().Post([failed] {
      if (failed) failed("ServiceUnavailable");
    });
    return;
  }
  backend->AddFriend(
      {accountId},
      [ok](const svc::AddFriendResult&) {
        if (ok) ok();
      },
      [failed](const svc::BackendError& e) {
        if (failed) failed(e.errorName);
      });
}

void SharePicture(const std::string& path, const std::string& text) {
  auto& device = eng::Device::current();
  auto share = svc::DeviceServices().share;
  if (!share) {
    eng::Log("No share sheet on this device");
    ShowToast(device, "Not available yet");
    return;
  }
  ShowToast(device, share->ShareImage(path, text));
}

}  // namespace match
