// The hub's chat and presence part: the connection with the backend's token, the own status,
// following the backend friends, invitations by private message, reconnecting.
#include <algorithm>

#include "match/FriendAcceptance.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "match/Toast.h"
#include "online/IInvitationDialog.h"
#include "online/Invitation.h"
#include "online/OnlineHub.h"
#include "services/backend.h"
#include "services/services.h"

namespace {

bool Dead(const std::weak_ptr<bool>& alive) { return alive.expired() || !*alive.lock(); }

// Refusals of the login itself: trying again with the same token cannot help, and a login
// taken over by another connection of the same account must not be taken back.
bool LoginRefused(const std::string& cause) {
  for (const char* code : {"InvalidToken", "WrongApp", "BadRequest", "NotAuthenticated", "LoggedInElsewhere"})
    if (cause.rfind(code, 0) == 0) return true;
  return false;
}

}  // namespace

void OnlineHub::connectToChat() {
  auto& services = svc::DeviceServices(device());
  auto backend = services.backend;
  if (!services.chat || !backend || AccountId.empty()) {
    eng::Log("No chat service");
    return;
  }
  chatWanted_ = true;
  chatGaveUp_ = false;
  chatClient = services.chat;
  GameManager::Instance().refs.chatClient = chatClient.get();
  auto alive = aliveFlag();
  svc::ChatListener l;
  l.OnConnected = [this, alive] { if (!Dead(alive)) OnChatConnected(); };
  l.OnDisconnected = [this, alive](const std::string& cause) { if (!Dead(alive)) OnChatDisconnected(cause); };
  l.OnStatusUpdate = [this, alive](const std::string& u, int s, bool g, const std::string& m) {
    if (!Dead(alive)) OnStatusUpdate(u, s, g, m);
  };
  l.OnPrivateMessage = [this, alive](const std::string& s, const std::string& m, const std::string& c) {
    if (!Dead(alive)) OnPrivateMessage(s, m, c);
  };
  l.OnError = [](const std::string& op, const std::string& code, const std::string& message) {
    eng::Log("Chat " + op + " refused: " + code + " " + message);
  };
  chatClient->SetListener(std::move(l));
  // The chat service checks a token made for its own application ID.
  svc::GetServiceTokenRequest req;
  req.AppId = StaticStrings::ChatAppId();
  backend->GetServiceToken(
      req,
      [this, alive](const svc::ServiceTokenResult& t) {
        if (Dead(alive) || !chatClient) return;
        svc::ChatAuthValues auth;
        auth.userId = AccountId;
        auth.params = {{"username", AccountId}, {"Token", t.Token}};
        chatClient->Connect(StaticStrings::ChatAppId(), "1.1", auth);
      },
      [this, alive](const svc::BackendError& e) {
        eng::Log("Chat token error: " + e.errorName);
        if (!Dead(alive)) OnChatDisconnected("TokenUnavailable");
      });
}

void OnlineHub::Update() {
  if (chatClient) chatClient->Service();
}

void OnlineHub::OnChatConnected() {
  eng::Log("Chat connected");
  chatWait_ = kChatFirstWait;
  // The game joins no channel, so the own status is published on connecting.
  chatClient->SetOnlineStatus(svc::kChatOnline);
  refreshFriends();
}

void OnlineHub::OnChatDisconnected(const std::string& cause) {
  if (!chatWanted_) return;
  if (LoginRefused(cause)) {
    eng::Log("Chat disconnected - login refused (" + cause + "): not reconnecting");
    chatGaveUp_ = true;
    return;
  }
  eng::Log("Chat disconnected - Reconnect in " + std::to_string(int(chatWait_)) + " s (" + cause + ")");
  const float wait = chatWait_;
  chatWait_ = std::min(chatWait_ * 2, kChatMaxWait);
  CancelInvoke("connectToChat");
  Invoke("connectToChat", wait, [this] { connectToChat(); });
}

void OnlineHub::setFriends(const std::vector<std::string>& ids) {
  auto& local = GameManager::Instance().local;
  if (chatClient && chatClient->CanChat()) {
    if (!local.friendsIDForStatus.empty()) chatClient->RemoveFriends(local.friendsIDForStatus);
    if (!ids.empty()) chatClient->AddFriends(ids);
  }
  local.friendsIDForStatus = ids;
  friends_ = ids;
}

void OnlineHub::refreshFriends(std::function<void()> then) {
  auto backend = svc::DeviceServices(device()).backend;
  if (!backend) {
    if (then) then();
    return;
  }
  auto alive = aliveFlag();
  svc::GetFriendsListRequest req;
  req.IncludeSocialFriends = true;
  backend->GetFriendsList(
      req,
      [this, alive, then](const svc::GetFriendsListResult& r) {
        if (Dead(alive)) return;
        std::vector<std::string> ids;
        for (auto& f : r.Friends) ids.push_back(f.FriendAccountId);
        setFriends(ids);
        if (then) then();
      },
      [alive, then](const svc::BackendError& e) {
        eng::Log("Backend error: " + e.errorMessage);
        if (!Dead(alive) && then) then();
      });
}

void OnlineHub::OnStatusUpdate(const std::string& user, int status, bool, const std::string&) {
  eng::Log("STATUS UPDATE CHAT!");
  eng::Log("Status change for: " + user + " to: " + std::to_string(status));
  auto& statuses = GameManager::Instance().local.friendsStatuses;
  auto it = std::find_if(statuses.begin(), statuses.end(), [&](auto& e) { return e.size() == 2 && e[0] == user; });
  if (it != statuses.end()) {
    (*it)[1] = std::to_string(status);
  } else if (statuses.size() < 1000) {  // only followed users report; the bound is a guard
    statuses.push_back({user, std::to_string(status)});
  }
  if (onFriendStatus) onFriendStatus(status, user);
  // The chat service shows a player's status only to the players it lists: one this device
  // asked is a friend both ways now.
  auto& sent = friendrequest::Sent::Of(device());
  if (auto name = sent.NameOf(user); name && status != svc::kChatOffline) {
    sent.Answered(user);
    eng::Log("Friend request accepted by " + user);
    match::ShowToast(device(), name->empty() ? "Friend added!" : "Friend added! " + *name);
  }
}

void OnlineHub::challengeFriend(const std::string& id, const std::string& message) {
  if (!chatClient || !chatClient->CanChat()) {
    eng::Log("Chat not connected: invitation not sent");
    return;
  }
  const auto pos = message.find(';');
  const std::string bid = message.substr(0, pos);
  const std::string room = pos == std::string::npos ? std::string() : message.substr(pos + 1);
  const std::string text = invitation::Compose(GameManager::Instance().local.nameMy, std::atoi(bid.c_str()), room);
  chatClient->SendPrivateMessage(id, text);
  eng::Log("Send invitation to: " + id);
}

void OnlineHub::OnPrivateMessage(const std::string& sender, const std::string& message, const std::string&) {
  if (sender == AccountId) return;  // the echo of our own message
  if (message == friendrequest::kAcceptedText) return takeAcceptance(sender);
  if (message.find(invitation::kMarker) == std::string::npos) return;
  std::string why;
  if (!invitation::Parse(message, &why)) {
    eng::Log("Invitation ignored from " + sender + ": " + why);
    return;
  }
  if (std::find(friends_.begin(), friends_.end(), sender) != friends_.end()) return showInvitation(sender, message);
  // A friendship made since the list was read: read it again once before deciding.
  auto alive = aliveFlag();
  refreshFriends([this, alive, sender, message] {
    if (Dead(alive)) return;
    if (std::find(friends_.begin(), friends_.end(), sender) == friends_.end()) {
      eng::Log("Invitation ignored from " + sender + ": not a friend");
      return;
    }
    showInvitation(sender, message);
  });
}

void OnlineHub::takeAcceptance(const std::string& sender) {
  if (!friendrequest::Sent::Of(device()).NameOf(sender)) {
    eng::Log("Friend acceptance ignored from " + sender + ": no request was sent to it");
    return;
  }
  // Following the friends again brings each one's status as the chat service shows it to this
  // account: the sender's is offline here unless the sender lists this account now (a repeat
  // looks again: the friendship may exist now where it did not at the first claim).
  refreshFriends();
}

void OnlineHub::showInvitation(const std::string& sender, const std::string& text) {
  auto& gm = GameManager::Instance();
  if (gm.roster.gameSceneStarted || device().activeScene() == gm.roster.GameScene) {
    eng::Log("Invitation from " + sender + " during a match: not shown");
    return;
  }
  auto inv = invitation::Parse(text);
  auto* dialog = gm.refs.invitationDialog ? gm.refs.invitationDialog->GetComponent<IInvitationDialog>() : nullptr;
  if (!dialog) {
    eng::Log("Invitation from " + sender + ": no invitation dialog in this scene");
    return;
  }
  dialog->showInvitationDialog(0, inv->senderName, std::to_string(inv->bid), inv->room, 0);
}
