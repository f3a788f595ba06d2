/*
 * Shares a link through the social network and turns its answer into one outcome of cancelled,
 * failed or done.
 */
#include "match/ServiceCalls.h"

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
  social->ShareLink(url, title, description, "", [done](const svc::ShareResult& r) {
    if (!done) return;
    // Cancellation is tested first: a cancelled share with an empty error text would otherwise
    // pass the next check and count as done.
    if (r.cancelled) return done({false, r.error.empty() ? "cancelled" : r.error, ""});
    if (!r.error.empty()) return done({false, r.error, ""});
    done({true, "", r.postId});
  });
}

}  // namespace match
