// The player-record calls of the game backend, in the shape the game's records use them.
// Results arrive on the device's frame loop; without a backend on the device the failure
// callback runs on the next frame.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace records {

// A record's keys and values, as MyPlayerData keeps them.
using Values = std::map<std::string, std::string>;

// Reads the data of account `playFabId` (other accounts: public keys only).
void RequestUserData(const std::string& playFabId, std::function<void(Values)> onSuccess,
                     std::function<void(const std::string& errorMessage)> onFailure);

// Writes pairs to the logged-in account's data with public visibility.
void SendUserDataUpdate(const Values& values, std::function<void()> onSuccess,
                        std::function<void(const std::string& errorMessage, const std::string& details)> onFailure);

}  // namespace records
