// The server side of the simulated ad networks: it serves a rewarded video to an account
// (a view ID), and when the device says the video was watched to its end, it sends the
// backend a signed reward notice, server to server, once per view, as real networks call a
// game's reward callback.
//   serve    {accountId, network} -> {viewId}
//   rewarded {viewId}             -> the backend's answer to the notice ({paid, coins} or an error);
//                                    "NotWatched" sooner than the video lasts (the view is spent)
// The notice is a signed note (server/common/signed_notes.h) with
// {"id": view ID, "account": game account, "network": network name, "time": seconds}.
// Views not rewarded within `viewSeconds` are forgotten; at most `maxViews` are kept (the
// oldest go first). Thread safe.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include "common/core/core.h"

namespace srv {

struct AdServerConfig {
  std::string secret;  // signs the notices; the backend checks them with the same
  std::function<int64_t()> now;  // seconds since the epoch; the wall clock when empty
  int64_t viewSeconds = 3600;
  // A view is rewarded only once its video could have been watched to its end: the networks'
  // rewarded videos last 5 seconds, and the clocks count whole seconds.
  int64_t minWatchSeconds = 4;
  size_t maxViews = 100000;
  // Where a notice goes (the backend's reward callback); its reply is the device's.
  std::function<json(const std::string& notice)> deliver;
};

class AdServer : public RequestCore {
 public:
  explicit AdServer(AdServerConfig config);
  json handle(const std::string& op, const json& body, const std::string& session) override;

 private:
  struct View {
    std::string account, network;
    int64_t served = 0;
  };
  int64_t now() const;
  AdServerConfig config_;
  std::mutex mu_;
  std::map<std::string, View> views_;
  std::deque<std::string> order_;  // view IDs, oldest first
};

}  // namespace srv
