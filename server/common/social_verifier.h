// What the backend core asks of the social network core: who an access token belongs to, and
// which of that person's friends the network knows. The social core implements it; the backend
// core only holds the interface, so either side can be replaced (or faked in tests).
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace srv {

struct SocialIdentity {
  std::string userId;  // the social network's user ID
  std::string name;
};

class SocialVerifier {
 public:
  virtual ~SocialVerifier() = default;
  // The identity behind a valid, unexpired access token; nothing otherwise.
  virtual std::optional<SocialIdentity> checkAccessToken(const std::string& accessToken) = 0;
  // Social user IDs of the friends of `socialUserId`.
  virtual std::vector<std::string> friendsOf(const std::string& socialUserId) = 0;
  // Whether the network sent app request `requestId` from `fromUserId` to `toUserId` (among the
  // requests it keeps).
  virtual bool appRequestSent(const std::string& /*requestId*/, const std::string& /*fromUserId*/,
                              const std::string& /*toUserId*/) {
    return false;
  }
};

}  // namespace srv
