// The menu's private-room invitation: "<name> invites you to a private room." with the bid,
// "Accept" and "Reject". Nothing of the invitation changes the player's state before
// acceptance; accepting checks the coins first, then leaves a room the player waits in and
// joins the invited room by name, whose own bid counts. Rejecting leaves everything as it is.
#pragma once

#include <string>

#include "online/IInvitationDialog.h"
#include "services/engine.h"

class RoomInvitationDialog : public eng::Component, public IInvitationDialog {
 public:
  eng::Animator* animator = nullptr;
  eng::GameObject* window = nullptr;  // shown with the invitation (when there is no animator)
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
  eng::GameObject* payoutCoinsText = nullptr;
  bool leftRoom = false;
  bool Joined = false;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void showInvitationDialog(int type, const std::string& name, const std::string& bid, const std::string& room,
                            int tableNumber) override;
  // The answer: "accepted" joins the invited room, any other word only closes the dialog.
  void hideDialog(const std::string& answer);
  void JoinRoom(const std::string& answer);

  int invitedBid() const { return bid_; }

 private:
  int bid_ = 0;  // as sent; the room's own bid decides once inside
};
