#include "server/monetization/ad_server.h"

#include <algorithm>

#include "server/common/signed_notes.h"
#include "server/common/token.h"

namespace srv {

namespace {

bool GoodText(const json& body, const char* name, size_t maxBytes) {
  if (!body.contains(name) || !body.at(name).is_string()) return false;
  const auto& s = body.at(name).get_ref<const std::string&>();
  return !s.empty() && s.size() <= maxBytes && std::all_of(s.begin(), s.end(), [](char c) { return c > 0x20 && c < 0x7f; });
}

}  // namespace

AdServer::AdServer(AdServerConfig config) : config_(std::move(config)) {}

int64_t AdServer::now() const { return config_.now ? config_.now() : UnixNow(); }

json AdServer::handle(const std::string& op, const json& body, const std::string&) {
  if (!body.is_object()) return errorBody("InvalidRequest", "the request body must be an object");
  if (op == "serve") {
    if (!GoodText(body, "accountId", 64) || !GoodText(body, "network", 32))
      return errorBody("InvalidRequest", "accountId and network must be texts of printable characters");
    std::string id = "V" + RandomHex(12);
    std::lock_guard lock(mu_);
    while (!order_.empty() && (views_.size() >= config_.maxViews || !views_.count(order_.front()) ||
                               views_.at(order_.front()).served + config_.viewSeconds < now())) {
      views_.erase(order_.front());
      order_.pop_front();
    }
    views_[id] = {body.at("accountId"), body.at("network"), now()};
    order_.push_back(id);
    return {{"ok", true}, {"viewId", id}};
  }
  if (op == "rewarded") {
    if (!GoodText(body, "viewId", 64)) return errorBody("InvalidRequest", "viewId must be a text");
    View v;
    {
      std::lock_guard lock(mu_);
      auto it = views_.find(body.at("viewId"));
      if (it == views_.end() || it->second.served + config_.viewSeconds < now())
        return errorBody("UnknownView", "no video was served with this view ID, or it was rewarded already");
      v = it->second;
      views_.erase(it);  // once per view; its place in order_ goes with the next serve
    }
    if (now() < v.served + config_.minWatchSeconds)
      return errorBody("NotWatched", "the video was reported watched sooner than it lasts");
    json payload = {{"id", body.at("viewId")}, {"account", v.account}, {"network", v.network}, {"time", now()}};
    if (!config_.deliver) return errorBody("Unavailable", "the network has no reward callback");
    return config_.deliver(SignNote(config_.secret, payload));
  }
  return errorBody("UnknownOperation", "the ad network knows serve and rewarded");
}

}  // namespace srv
