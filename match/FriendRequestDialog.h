// The match's friend-request dialog: "<name> wants to add you as a friend", accept or reject.
// Accepting adds the requester as a backend friend, so the friendship exists both ways, and
// tells the requester over the chat service (match/FriendAcceptance.h); a failure says so
// instead of the added-friend notice. Rejecting sends nothing.
#pragma once

#include <memory>
#include <string>

#include "services/engine.h"

class FriendRequestDialog : public eng::Component {
 public:
  eng::Animator* animator = nullptr;
  eng::GameObject* text = nullptr;  // the message
  std::string senderID;
  std::string roomName;
  std::string type;
  eng::GameObject* okButton = nullptr;
  eng::GameObject* rejectButton = nullptr;
  eng::GameObject* acceptButton = nullptr;
  eng::GameObject* matchPlayersCanvas = nullptr;
  eng::GameObject* friendsCanvas = nullptr;
  eng::GameObject* menuCanvas = nullptr;
  eng::GameObject* gameTitle = nullptr;
  eng::GameObject* addedFriendWindow = nullptr;
  eng::GameObject* addFriendFailedWindow = nullptr;  // shown instead when the add failed
  std::string friendID;

  void Awake() override;

  void showInvitationDialog(const std::string& requesterId, const std::string& requesterName, const std::string& room);
  void accept();
  void hideDialog(const std::string& answer);

 private:
  std::shared_ptr<int> life_ = std::make_shared<int>(0);  // answers after the scene is gone are dropped
};
