// The friends' part of the road: every other device is made a friend of the room's creator on
// the backend, the creator invites each one from the friends list its waiting screen opens,
// and the others accept the invitation dialog that the chat service brings them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "apps/sim/sim_parts.h"

namespace sim::parts {

class FriendsRoad {
 public:
  // Call every frame once every device is in the menu; true once the friendships are there.
  bool Befriend(const std::vector<std::unique_ptr<SimDevice>>& devs, SimDevice& creator);
  // The creator on its waiting screen: invites the next friend who shows "Online" and is not in
  // the room yet (again after a while when the invitation went unanswered).
  void Invite(SimDevice& creator, const std::vector<std::unique_ptr<SimDevice>>& devs, double clock);
  // A friend in the menu: true once it accepted the creator's invitation.
  bool Accept(SimDevice& friendDevice, SimDevice& creator);
  int invitations() const { return invitations_; }
  const std::string& error() const { return error_; }

 private:
  bool asked_ = false;
  int answers_ = 0, wanted_ = 0;
  int invitations_ = 0;
  double openedAt_ = -1e9;  // when the friends list was last asked for
  std::map<std::string, double> invitedAt_;  // friend's account, when the last invitation went
  std::string error_;
};

}  // namespace sim::parts
