// The player using this device; written by login and profile. It is the device's own record,
// so that the player's backend record can set the name and avatar it shows without knowing the
// match; GameManager.local refers to it.
#pragma once

#include <string>
#include <vector>

#include "accounts/MyPlayerData.h"
#include "services/engine.h"

struct LocalPlayer {
  // The player of the current device.
  static LocalPlayer& Instance();

  MyPlayerData myPlayerData;
  std::string nameMy;
  eng::PicturePtr avatarMy;
  std::string avatarMyUrl;
  std::string facebookIDMy;  // the player's user ID at the social network
  eng::PicturePtr facebookAvatar;
  bool LinkFbAccount = false;
  bool logged = false;
  std::vector<std::string> friendsIDForStatus;
  std::vector<std::vector<std::string>> friendsStatuses;
};
