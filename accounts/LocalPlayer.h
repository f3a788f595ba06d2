// The player using this device; written by login and profile. It is the device's own record;
// GameManager.local refers to it.
#pragma once

#include <string>
#include <vector>

#include "accounts/MyPlayerData.h"
#include "services/engine.h"

struct LocalPlayer {
  // The player of the current device.
  static LocalPlayer& Instance();

  // The player's own backend record, read anew: kept, and the name and avatar the screens show
  // taken from it (the social network's picture for the avatar "fb").
  void TakeRecord(MyPlayerData::DataMap values);

  MyPlayerData myPlayerData;
  std::string accountId;  // the backend account of the last login
  bool purseStale = false;  // an online match ran: the server changed the purse, read it again
  std::string nameMy;
  eng::PicturePtr avatarMy;
  std::string avatarMyUrl;
  std::string socialIdMy;  // the player's user ID at the social network
  eng::PicturePtr socialAvatar;
  bool LinkFbAccount = false;
  bool logged = false;
  std::vector<std::string> friendsIDForStatus;
  std::vector<std::vector<std::string>> friendsStatuses;
};
