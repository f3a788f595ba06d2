#include "match/PhotonChatListener2.h"

#include "match/GameManager.h"
#include "match/ServiceCalls.h"

void PhotonChatListener2::Awake() {
  if (!animator) animator = GetComponent<eng::Animator>();
}

void PhotonChatListener2::Start() { GameManager::Instance().refs.friendRequestDialog = gameObject(); }

void PhotonChatListener2::OnDestroy() {
  auto& gm = GameManager::Instance();
  // Clears the reference only while it still points here, so a dialog that registered later keeps
  // its own.
  if (gm.refs.friendRequestDialog == gameObject()) gm.refs.friendRequestDialog = nullptr;
}

void PhotonChatListener2::showInvitationDialog(const std::string& requesterId, const std::string& requesterName,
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

void PhotonChatListener2::accept() {
  if (animator) animator->Play("InvitationDialogHide");
  if (type != "invited" || friendID.empty()) return;  // one answer per request
  type.clear();
  // The callbacks hold this weak pointer and the two windows, not the component itself. life_ is
  // released with the component, so an expired pointer tells them to leave the windows alone.
  std::weak_ptr<int> life = life_;
  auto* added = addedFriendWindow;
  auto* failed = addFriendFailedWindow;
  match::AddFriendRequest(
      friendID,
      [life, added] {
        eng::Log("Added friend successfully");
        if (!life.expired() && added) added->SetActive(true);
      },
      [life, failed](const std::string& code) {
        eng::Log("Error adding friend: " + code);
        if (!life.expired() && failed) failed->SetActive(true);
      });
}

void PhotonChatListener2::hideDialog(const std::string&) {
  type.clear();
  if (animator) animator->Play("InvitationDialogHide");
}
