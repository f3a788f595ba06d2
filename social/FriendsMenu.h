// The menu's friends window. Backend friends come first, each with name, avatar (the record's
// own picture address for a social account, else its built-in avatar), "Online" or "Offline",
// "Invite" (offered only while the player hosts a private room; sends that room) and "Remove"
// (after "Remove <name> from your friends?"). A social network player's invitable friends
// follow, each with "Invite" (an app request) and the reward it earns once per account.
// Friends' records are read by account ID and every answer finds its entry by that ID, so late
// answers of an earlier opening or of another friend never land on the wrong entry.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/engine.h"

class FriendsMenu : public eng::Component {
 public:
  eng::GameObject* friendsMenu = nullptr;  // the window
  eng::GameObject* list = nullptr;         // entries go under it
  eng::InputField* filterInputField = nullptr;
  eng::GameObject* confirmDialog = nullptr;
  eng::GameObject* confirmDialogText = nullptr;
  eng::GameObject* confirmDialogButton = nullptr;
  eng::GameObject* emptyText = nullptr;  // shown while no entry is
  eng::GameObject* previousPage = nullptr;
  eng::GameObject* nextPage = nullptr;
  // Makes a backend friend's entry (the layout's template): children "FriendName", "Status",
  // "StatusIndicator", "Avatar/FriendAvatar", "InviteFriendButton", "DeleteFriend".
  std::function<eng::GameObject*(eng::GameObject* list, size_t index)> friendTemplate2;
  // Makes a social network friend's entry: "FriendName", "Avatar/FriendAvatar",
  // "InviteFriendButton", "Reward" (the coins an invitation earns).
  std::function<eng::GameObject*(eng::GameObject* list, size_t index)> friendTemplate;
  // Puts a shown entry at a place of the page; `rowsPerPage` places fit on one.
  std::function<void(eng::GameObject* entry, size_t place)> placeEntry;
  size_t rowsPerPage = 7;

  struct Entry {
    std::string accountId;  // the backend account, or the social network user of an invitable friend
    std::string name;
    eng::GameObject* object = nullptr;
    bool social = false;
    bool shown = false;  // by name and filter; the page decides whether it is on screen
    std::string socialId;  // a backend friend's social network user, once its record came
  };
  std::vector<Entry> friendsObjects;

  void Start() override;
  void OnDestroy() override;

  // Reads the backend friends and shows the window.
  void GetBackendFriends();
  void updateFriendStatus(int status, const std::string& id);
  void RemoveFriend(const std::string& id);
  void ChallengeFriend(const std::string& id);
  // Sends an invitable friend the game's app request; a sent one pays the reward once.
  void InviteFriend(const std::string& id);
  void AddSocialFriend(const std::string& name, const std::string& id, const std::string& picture);
  void hideFriends();
  // Shows the named entries whose name contains the filter text, case aside.
  void FilterFriends();
  void showPage(int page);
  int page() const { return page_; }

  // Names longer than 13 characters are shown as their first 12 and "...".
  static std::string ShortName(const std::string& name);

 private:
  void addEntry(const std::string& id);
  void showRecord(const std::string& id, const std::string& avatarIndex, const std::string& avatarUrl);
  void loadImage(const std::string& url, const std::string& id, bool social);
  Entry* find(const std::string& id, bool social = false);
  bool hostsPrivateRoom() const;
  void addSocialEntry(const std::string& name, const std::string& id, const std::string& picture);
  void applyFilter(Entry& e) const;
  void arrange();
  uint64_t opening_ = 0;  // answers of an earlier opening are dropped
  bool listed_ = false;   // the backend list of this opening has come
  bool asking_ = false;   // a list request is on its way (for `askingOpening_`)
  uint64_t askingOpening_ = 0;
  int page_ = 0;
  std::string removing_;
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // answers after the window is gone are dropped
};
