#include "social/RoomInvitationDialog.h"

#include "accounts/CoinsText.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"
#include "rooms/WaitingScreen.h"

void RoomInvitationDialog::Awake() {
  if (!animator) animator = GetComponent<eng::Animator>();
}

void RoomInvitationDialog::Start() { GameManager::Instance().refs.invitationDialog = gameObject(); }

void RoomInvitationDialog::OnDestroy() {
  auto& gm = GameManager::Instance();
  if (gm.refs.invitationDialog == gameObject()) gm.refs.invitationDialog = nullptr;
}

void RoomInvitationDialog::showInvitationDialog(int, const std::string& name, const std::string& bid,
                                              const std::string& room, int) {
  if (device().store().GetInt(StaticStrings::PrivateRoomKey, 0) != 0) {
    eng::Log("Invitations OFF");
    return;
  }
  bid_ = std::atoi(bid.c_str());
  if (payoutCoinsText)
    if (auto* t = payoutCoinsText->GetComponent<eng::Text>()) t->text = accounts::CoinsText(bid_);
  leftRoom = false;
  Joined = false;
  if (rejectButton) rejectButton->SetActive(true);
  if (acceptButton) acceptButton->SetActive(true);
  if (okButton) okButton->SetActive(false);
  roomName = room;
  type = "invited";
  if (text)
    if (auto* t = text->GetComponent<eng::Text>()) t->text = name + " invites you to a private room.";
  if (animator) animator->Play("InvitationDialogShow");
  gameObject()->SetAsLastSibling();  // over any window of the menu, the friends list too
  if (window) window->SetActive(true);
}

void RoomInvitationDialog::hideDialog(const std::string& answer) {
  if (animator) animator->Play("InvitationDialogHide");
  if (window) window->SetActive(false);
  if (type != "invited") return;
  type.clear();
  if (answer != "accepted") return;  // a rejected invitation leaves the player where they are
  JoinRoom(answer);
}

void RoomInvitationDialog::JoinRoom(const std::string& answer) {
  if (answer != "accepted") return;
  auto& gm = GameManager::Instance();
  eng::Log("Trying to join room: " + roomName);
  // Before anything is left: a player who cannot pay stays in the room they wait in.
  if (gm.local.myPlayerData.GetCoins() < bid_) {
    if (gm.refs.dialog) gm.refs.dialog->SetActive(true);
    return;
  }
  auto* hub = gm.refs.onlineHub;
  if (!hub) return;
  auto* realtime = hub->realtimeClient();
  if (realtime && realtime->InRoom()) {
    leftRoom = true;
    hub->LeaveCurrentRoom();
  }
  // The join waits for the master server, so a room left just now is no obstacle.
  Joined = hub->JoinPrivateRoomByCode(roomName, [] {
    eng::Log("Invited room not found");
    auto& g = GameManager::Instance();
    if (g.refs.waitingScreen) g.refs.waitingScreen->ShowJoinFailed("");
  });
}
