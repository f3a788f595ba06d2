#include "match/FriendRequestDialog.h"

#include "match/FriendAcceptance.h"
#include "match/GameManager.h"
#include "match/ServiceCalls.h"
#include "services/chat.h"

void FriendRequestDialog::Awake() {
  if (!animator) animator = GetComponent<eng::Animator>();
}

void FriendRequestDialog::showInvitationDialog(const std::string& requesterId, const std::string& requesterName,
                                               const std::string& room) {
  friendID = requesterId;
  senderID = requesterId;
  if (rejectButton) rejectButton->SetActive(true);
  if (acceptButton) acceptButton->SetActive(true);
  if (okButton) okButton->SetActive(false);
  roomName = room;
  type = "invited";
  if (text)
    if (auto* t = text->GetComponent<eng::Text>()) t->text = requesterName + " wants to add you as a friend";
  if (animator) animator->Play("AddFriendAnimation");
}

void FriendRequestDialog::accept() {
  if (animator) animator->Play("InvitationDialogHide");
  if (type != "invited" || friendID.empty()) return;  // one answer per request
  type.clear();
  std::weak_ptr<int> life = life_;
  auto* added = addedFriendWindow;
  auto* failed = addFriendFailedWindow;
  const std::string asker = friendID;
  match::AddFriendRequest(
      asker,
      [life, added, asker] {
        eng::Log("Added friend successfully");
        // The asker hears of it from here: the friendship exists now on this side too.
        if (auto* chat = GameManager::Instance().refs.chatClient; chat && chat->CanChat())
          chat->SendPrivateMessage(asker, friendrequest::kAcceptedText);
        if (!life.expired() && added) added->SetActive(true);
      },
      [life, failed](const std::string& code) {
        eng::Log("Error adding friend: " + code);
        if (!life.expired() && failed) failed->SetActive(true);
      });
}

void FriendRequestDialog::hideDialog(const std::string&) {
  type.clear();
  if (animator) animator->Play("InvitationDialogHide");
}
