// The menu's friends window: one entry per backend friend with name, avatar, "Online" or
// "Offline", "Invite" (offered only while the player hosts a private room; sends that room)
// and "Remove" (after "Remove <name> from your friends?"). Friends' records are read by
// account ID and every answer finds its entry by that ID, so late answers of an earlier
// opening or of another friend never land on the wrong entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/engine.h"

class FacebookFriendsMenu : public eng::Component {
 public:
  eng::GameObject* friendsMenu = nullptr;  // the window
  eng::GameObject* list = nullptr;         // entries go under it
  eng::InputField* filterInputField = nullptr;
  eng::GameObject* confirmDialog = nullptr;
  eng::GameObject* confirmDialogText = nullptr;
  eng::GameObject* confirmDialogButton = nullptr;
  // Makes a backend friend's entry (the layout's template): children "FriendName", "Status",
  // "StatusIndicator", "Avatar/FriendAvatar", "InviteFriendButton", "DeleteFriend".
  std::function<eng::GameObject*(eng::GameObject* list, size_t index)> friendTemplate2;

  struct Entry {
    std::string playfabID;
    std::string name;
    eng::GameObject* object = nullptr;
  };
  std::vector<Entry> friendsObjects;

  void Start() override;
  void OnDestroy() override;

  // Reads the backend friends and shows the window.
  void GetPlayfabFriends();
  void updateFriendStatus(int status, const std::string& id);
  void RemoveFriend(const std::string& id);
  void ChallengeFriend(const std::string& id);
  void hideFriends();
  // Shows the named entries whose name contains the filter text, case aside.
  void FilterFriends();

  // Names longer than 13 characters are shown as their first 12 and "...".
  static std::string ShortName(const std::string& name);

 private:
  void addEntry(const std::string& id);
  Entry* find(const std::string& id);
  bool hostsPrivateRoom() const;
  uint64_t opening_ = 0;  // answers of an earlier opening are dropped
  std::string removing_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // answers after the window is gone are dropped
};
