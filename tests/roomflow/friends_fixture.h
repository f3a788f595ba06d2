// Devices that are friends on the backend and on the chat service, and the menu's friends
// window built on a device.
#pragma once

#include <map>

#include "roomflow_fixture.h"
#include "scenes/menu/MenuScene.h"
#include "social/FriendsMenu.h"

namespace roomflow {

inline const std::string kFriendsList = "MenuCanvas/FriendsWindow/Panel/List/";

class FriendsFlow : public Flow {
 protected:
  // Friends both ways on the backend.
  void MakeFriends(Dev& a, Dev& b);
  // On the chat service, with the friends list read and followed.
  void ConnectChat(Dev& d);
  // The friends window on the device's menu; open it with `OpenFriends`.
  FriendsMenu* BuildFriends(Dev& d);
  void OpenFriends(Dev& d);
  // A chat private message of any text, as a modified client could send it.
  void SendRaw(Dev& from, Dev& to, const std::string& text);
  // Logs the device in to the social network as `account` (the store says so too).
  void SocialLogin(Dev& d, const std::string& account);

 private:
  std::map<Dev*, menu_scene::MenuEntries*> entries_;
};

}  // namespace roomflow
