#include "match/ServiceCalls.h"

#include <memory>

#include "services/services.h"
#include "services/social.h"

namespace match {

void AddFriendRequest(const std::string& accountId, std::function<void()> ok,
                      std::function<void(const std::string& errorCode)> failed) {
  // The backend client interface is not in the tree yet; until it is, the request fails.
  (void)accountId;
  (void)ok;
  eng::Device::current().Post([failed] {
    if (failed) failed("ServiceUnavailable");
  });
}

void ShareLink(const std::string& url, const std::string& title, const std::string& description,
               std::function<void(const ShareLinkOutcome&)> done) {
  auto social = svc::DeviceServices().social;
  if (!social) {
    eng::Device::current().Post([done] {
      if (done) done({false, "no social network", ""});
    });
    return;
  }
  social->ShareLink(url, title, description, "", [done](const svc::ShareResult& r) {
    if (!done) return;
    if (r.cancelled) return done({false, r.error.empty() ? "cancelled" : r.error, ""});
    if (!r.error.empty()) return done({false, r.error, ""});
    done({true, "", r.postId});
  });
}

void SharePicture(const std::string& path, const std::string& text) {
  eng::Log("Share picture " + path + ": " + text);
}

}  // namespace match
