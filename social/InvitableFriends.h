// The social network's invitable friends: reading the graph answer, and the app-request reward
// that is paid once per invited account (the invited IDs are kept in the player's record).
#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "accounts/MyPlayerData.h"
#include "services/engine.h"

namespace invitable {

struct Friend {
  std::string name, id, picture;
};

// The record key of the social IDs whose invitation was paid, ";" between them.
inline const std::string InvitedFriendsKey = "InvitedFriends";

// The friends of a graph answer {"data": [{"name", "id", "picture": {"data": {"url"}}}]}, in its
// order. An element without a usable name or ID is left out (`skipped` counts them); a bad
// picture address only loses the picture. At most `limit` friends are read.
std::vector<Friend> Read(const nlohmann::json& answer, size_t limit, size_t* skipped = nullptr);

bool AlreadyInvited(const MyPlayerData& record, const std::string& socialId);

// Asks the backend for the invitation reward of app request `requestId` to `socialId`: it checks
// the request with the social network and pays once per invited friend, remembering the ID in
// the same transaction. `done(true)` when the coins were added.
void PayReward(eng::Device& device, const std::string& requestId, const std::string& socialId,
               std::function<void(bool paid)> done = {});

}  // namespace invitable
