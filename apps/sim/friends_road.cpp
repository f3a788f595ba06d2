#include "apps/sim/friends_road.h"

#include "match/GameManager.h"
#include "platform/engine/input.h"
#include "services/backend.h"
#include "services/services.h"
#include "social/FriendsMenu.h"

namespace sim::parts {

namespace {

const std::string kWindow = "MenuCanvas/FriendsWindow";
const std::string kSlots = "MenuCanvas/MatchPlayers/Canvas/Slot";
const std::string kDialog = "MenuCanvas/Invitation/InvitationDialog";
constexpr double kInviteAgainSeconds = 10;
constexpr double kOpenAgainSeconds = 5;

std::string Text(eng::Device& d, const std::string& path) {
  auto* go = d.FindPath(path);
  auto* t = go ? go->GetComponent<eng::Text>() : nullptr;
  return t ? t->text : std::string();
}

bool InRoom(eng::Device& d, const std::string& id) {
  for (auto& other : d.Singleton<GameManager>().roster.opponentsIDs)
    if (other == id) return true;
  return false;
}

}  // namespace

bool FriendsRoad::Befriend(const std::vector<std::unique_ptr<SimDevice>>& devs, SimDevice& creator) {
  // Requests go out on the first call; later calls just compare the counters. Each pair is asked
  // in both directions, so three devices make 4 requests. A refusal counts as an answer too, so
  // true does not mean success: the caller must look at error().
  if (!asked_) {
    asked_ = true;
    for (auto& sd : devs) {
      if (sd.get() == &creator) continue;
      for (auto [from, to] : {std::pair{sd.get(), &creator}, std::pair{&creator, sd.get()}}) {
        ++wanted_;
        eng::DeviceScope scope(*from->device);
        svc::DeviceServices(*from->device)
            .backend->AddFriend(
                {to->id}, [this](const svc::AddFriendResult&) { ++answers_; },
                [this](const svc::BackendError& e) {
                  error_ = "the backend refused a friendship: " + e.errorName;
                  ++answers_;
                });
      }
    }
  }
  return answers_ == wanted_;
}

void FriendsRoad::Invite(SimDevice& creator, const std::vector<std::unique_ptr<SimDevice>>& devs, double clock) {
  auto& d = *creator.device;
  const SimDevice* next = nullptr;
  for (auto& sd : devs) {
    if (sd.get() == &creator || InRoom(d, sd->id)) continue;
    auto it = invitedAt_.find(sd->id);
    if (it == invitedAt_.end() || clock - it->second > kInviteAgainSeconds) {
      next = sd.get();
      break;
    }
  }
  if (!next) return;
  if (!ActiveAt(d, kWindow)) {
    // The waiting screen's free seats open the friends list; it shows once the backend answered.
    if (clock - openedAt_ < kOpenAgainSeconds) return;
    for (int i = 0; i < 3; ++i)
      if (PressAt(d, kSlots + std::to_string(i) + "/Invite")) {
        openedAt_ = clock;
        break;
      }
    return;
  }
  auto* window = d.FindObjectOfType<FriendsMenu>();
  if (!window) return;
  for (auto& e : window->friendsObjects) {
    if (e.social || e.accountId != next->id || !e.object->activeInHierarchy()) continue;
    const std::string row = kWindow + "/Panel/List/" + e.object->name();
    if (Text(d, row + "/Status") != "Online") return;  // not on the chat service yet: wait
    if (PressAt(d, row + "/InviteFriendButton")) {
      invitedAt_[next->id] = clock;
      ++invitations_;
    }
    return;
  }
}

bool FriendsRoad::Accept(SimDevice& friendDevice, SimDevice& creator) {
  auto& d = *friendDevice.device;
  if (!ActiveAt(d, kDialog)) return false;
  const std::string expected = creator.device->Singleton<GameManager>().local.nameMy + " invites you to a private room.";
  if (Text(d, kDialog + "/Panel/Text") != expected) {
    PressAt(d, kDialog + "/Panel/Reject");
    return false;
  }
  return PressAt(d, kDialog + "/Panel/Accept");
}

}  // namespace sim::parts
