#include "accounts/BackendCalls.h"

#include <nlohmann/json.hpp>

#include "services/backend.h"
#include "services/services.h"

namespace records {

namespace {

const char* kNoBackend = "No game backend on this device";

// An error without details gives "{}", the same text the path without a backend passes, so a
// caller can parse either one as a JSON object.
std::string DetailsText(const svc::BackendError& e) {
  nlohmann::json j = nlohmann::json::object();
  for (auto& [k, lines] : e.errorDetails) j[k] = lines;
  return j.dump();
}

}  // namespace

void RequestUserData(const std::string& playFabId, std::function<void(Values)> onSuccess,
                     std::function<void(const std::string&)> onFailure) {
  auto& d = eng::Device::current();
  auto backend = svc::DeviceServices(d).backend;
  if (!backend) {
    d.Post([onFailure] {
      if (onFailure) onFailure(kNoBackend);
    });
    return;
  }
  svc::GetUserDataRequest req;
  req.AccountId = playFabId;
  backend->GetUserData(
      req,
      [onSuccess](const svc::GetUserDataResult& r) {
        Values map;
        for (auto& [k, rec] : r.Data) map[k] = rec.Value;
        if (onSuccess) onSuccess(std::move(map));
      },
      [onFailure](const svc::BackendError& e) {
        if (onFailure) onFailure(e.errorMessage.empty() ? e.errorName : e.errorMessage);
      });
}

void SendUserDataUpdate(const Values& values, std::function<void()> onSuccess,
                        std::function<void(const std::string&, const std::string&)> onFailure) {
  auto& d = eng::Device::current();
  auto backend = svc::DeviceServices(d).backend;
  if (!backend) {
    d.Post([onFailure] {
      if (onFailure) onFailure(kNoBackend, "{}");
    });
    return;
  }
  svc::UpdateUserDataRequest req;
  req.Data = values;
  req.Permission = svc::UserDataPermission::Public;
  backend->UpdateUserData(
      req, [onSuccess](const svc::UpdateUserDataResult&) {
        if (onSuccess) onSuccess();
      },
      [onFailure](const svc::BackendError& e) {
        if (onFailure) onFailure(e.errorMessage.empty() ? e.errorName : e.errorMessage, DetailsText(e));
      });
}

}  // namespace records
