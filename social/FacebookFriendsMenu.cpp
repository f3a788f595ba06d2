#include "social/FacebookFriendsMenu.h"

#include <algorithm>
#include <cctype>

#include "accounts/BackendCalls.h"
#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"
#include "online/PlayFabManager.h"
#include "services/backend.h"
#include "services/chat.h"
#include "services/services.h"

namespace {

void SetLabel(eng::GameObject* go, const std::string& text) {
  if (auto* t = go ? go->GetComponent<eng::Text>() : nullptr) t->text = text;
}

}  // namespace

// A name of 13 characters stays whole; one of 14 keeps 12 and gains three dots, so it takes 15.
std::string FacebookFriendsMenu::ShortName(const std::string& name) {
  return name.size() > 13 ? name.substr(0, 12) + "..." : name;
}

// The handler holds a bare this, so OnDestroy takes it off the hub again; a status arriving later
// would otherwise reach a destroyed menu.
void FacebookFriendsMenu::Start() {
  if (auto* hub = GameManager::Instance().refs.playfabManager)
    hub->onFriendStatus = [this](int status, const std::string& id) { updateFriendStatus(status, id); };
}

void FacebookFriendsMenu::OnDestroy() {
  if (auto* hub = GameManager::Instance().refs.playfabManager) hub->onFriendStatus = nullptr;
}

void FacebookFriendsMenu::GetPlayfabFriends() {
  auto backend = svc::DeviceServices(device()).backend;
  if (!backend) return;
  const uint64_t opening = ++opening_;
  svc::GetFriendsListRequest req;
  req.IncludeSocialFriends = true;
  backend->GetFriendsList(
      req,
      [this, opening](const svc::GetFriendsListResult& r) {
        if (opening != opening_) return;
        eng::Log("Friends list Playfab: " + std::to_string(r.Friends.size()));
        hideFriends();
        opening_ = opening;
        std::vector<std::string> ids;
        for (auto& f : r.Friends) ids.push_back(f.FriendPlayFabId);
        if (auto* hub = GameManager::Instance().refs.playfabManager) hub->setFriends(ids);
        for (auto& id : ids) addEntry(id);
        if (friendsMenu) friendsMenu->SetActive(true);
      },
      [](const svc::BackendError& e) { eng::Log("Playfab Error: " + e.errorMessage); });
}

FacebookFriendsMenu::Entry* FacebookFriendsMenu::find(const std::string& id) {
  for (auto& e : friendsObjects)
    if (e.playfabID == id) return &e;
  return nullptr;
}

// The live connection and the stored choice must agree: in a room, as its owner, of the private
// type, with a room ID to send.
bool FacebookFriendsMenu::hostsPrivateRoom() const {
  auto& gm = GameManager::Instance();
  auto* hub = gm.refs.playfabManager;
  auto* rt = hub ? hub->realtimeClient() : nullptr;
  return rt && rt->InRoom() && gm.choice.roomOwner && gm.choice.type == MyGameType::Private &&
         !gm.choice.privateRoomID.empty();
}

void FacebookFriendsMenu::addEntry(const std::string& id) {
  if (!list || !friendTemplate2) return;
  auto* go = friendTemplate2(list, friendsObjects.size());
  go->SetActive(false);  // shown once its name is known
  friendsObjects.push_back({id, "", go});
  if (auto* b = go->Find("InviteFriendButton")) {
    b->SetActive(hostsPrivateRoom());
    if (auto* button = b->GetComponent<eng::Button>()) {
      button->onClick.RemoveAllListeners();
      button->onClick.AddListener([this, id] { ChallengeFriend(id); });
    }
  }
  if (auto* b = go->Find("DeleteFriend"))
    if (auto* button = b->GetComponent<eng::Button>()) {
      button->onClick.RemoveAllListeners();
      button->onClick.AddListener([this, id] { RemoveFriend(id); });
    }
  for (auto& s : GameManager::Instance().local.friendsStatuses)
    if (s.size() == 2 && s[0] == id) updateFriendStatus(std::atoi(s[1].c_str()), id);
  const uint64_t opening = opening_;
  std::weak_ptr<int> alive = life_;
  records::RequestUserData(
      id,
      [this, opening, id, alive](MyPlayerData::DataMap data) {
        if (alive.expired() || opening != opening_) return;
        auto* e = find(id);
        if (!e) return;
        MyPlayerData record(std::move(data), false);
        e->name = record.GetPlayerName();
        SetLabel(e->object->Find("FriendName"), ShortName(e->name));
        const std::string avatar = record.GetAvatarIndex();
        auto* holder = StaticGameVariablesController::Find();
        if (holder && avatar != "fb") {
          size_t i = size_t(std::atoi(avatar.c_str()));
          if (auto* img = e->object->Find("Avatar/FriendAvatar"))
            if (auto* image = img->GetComponent<eng::Image>(); image && i < holder->avatars.size()) image->sprite = holder->avatars[i];
        }
        e->object->SetActive(true);
        eng::Log("Added " + e->name);
      },
      [](const std::string& message) { eng::Log("Data updated error " + message); });
}

// Looks among backend friends only. A status other than the two known ones leaves label and dot as
// they were.
void FacebookFriendsMenu::updateFriendStatus(int status, const std::string& id) {
  auto* e = find(id);
  if (!e || (status != svc::kChatOffline && status != svc::kChatOnline)) return;
  const bool online = status == svc::kChatOnline;
  SetLabel(e->object->Find("Status"), online ? "Online" : "Offline");
  if (auto* dot = e->object->Find("StatusIndicator"))
    if (auto* img = dot->GetComponent<eng::Image>())
      img->color = online ? eng::Color::RGB(0x2fae4e) : eng::Color::RGB(0xd9473b);
}

void FacebookFriendsMenu::RemoveFriend(const std::string& id) {
  auto* e = find(id);
  if (!e || !confirmDialog) return;
  removing_ = id;
  SetLabel(confirmDialogText, "Remove " + ShortName(e->name) + " from your friends?");
  if (auto* b = confirmDialogButton ? confirmDialogButton->GetComponent<eng::Button>() : nullptr) {
    b->onClick.RemoveAllListeners();
    b->onClick.AddListener([this] {
      confirmDialog->SetActive(false);
      auto backend = svc::DeviceServices(device()).backend;
      if (!backend || removing_.empty()) return;
      const std::string target = removing_;
      const uint64_t opening = opening_;
      backend->RemoveFriend(
          {target},
          [this, target, opening](const svc::EmptyResult&) {
            eng::Log("Removed friend successfully");
            if (opening != opening_) return;
            if (auto* gone = find(target)) gone->object->SetActive(false);
          },
          [](const svc::BackendError& e) { eng::Log("Error removing friend: " + e.errorName); });
    });
  }
  confirmDialog->SetActive(true);
}

void FacebookFriendsMenu::ChallengeFriend(const std::string& id) {
  eng::Log("Challenge friend: " + id);
  // Checked again at the press, since the room may have been left after the button was shown.
  if (!hostsPrivateRoom()) return;
  auto& gm = GameManager::Instance();
  hideFriends();
  // The message is the payout, a semicolon and the room ID: a payout of 500 and a room abc give
  // 500;abc.
  if (auto* hub = gm.refs.playfabManager)
    hub->challengeFriend(id, std::to_string(gm.choice.payoutCoins) + ";" + gm.choice.privateRoomID);
}

void FacebookFriendsMenu::FilterFriends() {
  auto lower = [](std::string s) {
    for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  const std::string filter = lower(filterInputField ? filterInputField->text() : std::string());
  for (auto& e : friendsObjects) {
    if (!e.name.empty()) e.object->SetActive(true);
    if (lower(e.name).find(filter) == std::string::npos) e.object->SetActive(false);
  }
}

void FacebookFriendsMenu::hideFriends() {
  if (filterInputField) filterInputField->setText("", false);
  ++opening_;
  for (auto& e : friendsObjects) device().Destroy(e.object);
  friendsObjects.clear();
  if (friendsMenu) friendsMenu->SetActive(false);
  if (confirmDialog) confirmDialog->SetActive(false);
}
