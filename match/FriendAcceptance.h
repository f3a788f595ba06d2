// How the asking side of a friend request learns that it was accepted. The accepting device,
// once its backend made the friendship, sends the asker a chat private message that is exactly
// `kAcceptedText`. The chat service names the sender itself (the user its connection logged in
// as), so nobody can speak for another player; the asker takes it only for a request it sent
// itself, as a reason to look: the friendship counts once the chat service shows it the asked
// player's status, which the service shows only to the players that player lists as friends.
// The asker then says "Friend added!".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "services/engine.h"

namespace friendrequest {

inline const std::string kAcceptedText = "FRIEND_REQUEST_ACCEPTED";

// The friend requests this device sent that no acceptance has answered yet, by account ID, with
// the name the player saw; one list per device, the oldest dropped past kMost.
class Sent {
 public:
  static constexpr size_t kMost = 64;
  static Sent& Of(eng::Device& device) { return device.Singleton<Sent>(); }

  void Asked(const std::string& id, const std::string& name);
  // The name asked for, when `id` was asked and has not answered.
  std::optional<std::string> NameOf(const std::string& id) const;
  void Answered(const std::string& id);

 private:
  std::vector<std::pair<std::string, std::string>> asked_;  // oldest first
};

}  // namespace friendrequest
