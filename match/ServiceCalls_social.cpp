#include "match/ServiceCalls.h"
#include "match/Toast.h"

#include "services/services.h"
#include "services/social.h"

namespace match {

void ShareLink(const std::string& url, const std::string& title, const std::string& description,
               std::function<void(const ShareLinkOutcome&)> done) {
  auto social = svc::DeviceServices().social;
  if (!social) {
    eng::Device::current().Post([done] {
      if (done) done({false, "no social network", ""});
    });
    return;
  }
  eng::Device* d = &eng::Device::current();
  social->ShareLink(url, title, description, "", [done, d](const svc::ShareResult& r) {
    // Said on the screen too: a desktop's network has no sheet of its own to show.
    if (!r.cancelled) ShowToast(*d, r.error.empty() ? "Posted" : "Could not post: " + r.error);
    if (!done) return;
    if (r.cancelled) return done({false, r.error.empty() ? "cancelled" : r.error, ""});
    if (!r.error.empty()) return done({false, r.error, ""});
    done({true, "", r.postId});
  });
}

}  // namespace match
