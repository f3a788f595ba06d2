#include "social/FriendsMenu.h"

#include <algorithm>
#include <cctype>

#include "accounts/BackendCalls.h"
#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "match/Toast.h"
#include "online/OnlineHub.h"
#include "rooms/WaitingScreen.h"
#include "services/backend.h"
#include "services/chat.h"
#include "services/services.h"
#include "services/social.h"
#include "social/SocialLogin.h"
#include "social/InvitableFriends.h"

namespace {

void SetLabel(eng::GameObject* go, const std::string& text) {
  if (auto* t = go ? go->GetComponent<eng::Text>() : nullptr) t->text = text;
}

void SetPicture(eng::GameObject* entry, eng::PicturePtr picture) {
  auto* img = entry ? entry->Find("Avatar/FriendAvatar") : nullptr;
  if (auto* image = img ? img->GetComponent<eng::Image>() : nullptr; image && picture) image->sprite = std::move(picture);
}

void OnClick(eng::GameObject* entry, const char* child, std::function<void()> f) {
  auto* go = entry->Find(child);
  if (auto* button = go ? go->GetComponent<eng::Button>() : nullptr) {
    button->onClick.RemoveAllListeners();
    button->onClick.AddListener(std::move(f));
  }
}

bool LoggedInSocially(eng::Device& d) { return d.store().GetString("LoggedType") == "Facebook"; }

}  // namespace

std::string FriendsMenu::ShortName(const std::string& name) {
  return name.size() > 13 ? name.substr(0, 12) + "..." : name;
}

void FriendsMenu::Start() {
  if (auto* hub = GameManager::Instance().refs.onlineHub)
    hub->onFriendStatus = [this](int status, const std::string& id) { updateFriendStatus(status, id); };
}

void FriendsMenu::OnDestroy() {
  if (auto* hub = GameManager::Instance().refs.onlineHub) hub->onFriendStatus = nullptr;
}

void FriendsMenu::GetBackendFriends() {
  auto backend = svc::DeviceServices(device()).backend;
  if (!backend) return;
  if (asking_) {
    // Pressed again before the list came: that answer opens the window, and no request piles
    // up behind it.
    opening_ = askingOpening_;
    return;
  }
  const uint64_t opening = ++opening_;
  asking_ = true;
  askingOpening_ = opening;
  svc::GetFriendsListRequest req;
  req.IncludeSocialFriends = true;
  std::weak_ptr<int> alive = life_;
  backend->GetFriendsList(
      req,
      [this, opening, alive](const svc::GetFriendsListResult& r) {
        if (alive.expired()) return;
        asking_ = false;
        if (opening != opening_) return;
        eng::Log("Backend friends: " + std::to_string(r.Friends.size()));
        hideFriends();
        opening_ = opening;
        std::vector<std::string> ids;
        for (auto& f : r.Friends) ids.push_back(f.FriendAccountId);
        if (auto* hub = GameManager::Instance().refs.onlineHub) hub->setFriends(ids);
        for (auto& id : ids) addEntry(id);
        listed_ = true;
        if (friendsMenu) {
          friendsMenu->SetAsLastSibling();  // also over the waiting screen it is opened from
          friendsMenu->SetActive(true);
        }
        arrange();
        if (!LoggedInSocially(device())) return;
        SocialLogin::getInvitableFriends([this, opening, alive](std::vector<invitable::Friend> friends) {
          if (alive.expired() || opening != opening_) return;
          for (auto& f : friends) addSocialEntry(f.name, f.id, f.picture);
          arrange();
        });
      },
      [this, alive](const svc::BackendError& e) {
        eng::Log("Backend error: " + e.errorMessage);
        if (!alive.expired()) asking_ = false;
      });
}

FriendsMenu::Entry* FriendsMenu::find(const std::string& id, bool social) {
  for (auto& e : friendsObjects)
    if (e.accountId == id && e.social == social) return &e;
  return nullptr;
}

bool FriendsMenu::hostsPrivateRoom() const {
  auto& gm = GameManager::Instance();
  auto* hub = gm.refs.onlineHub;
  auto* rt = hub ? hub->realtimeClient() : nullptr;
  return rt && rt->InRoom() && gm.choice.roomOwner && gm.choice.type == MyGameType::Private &&
         !gm.choice.privateRoomID.empty();
}

void FriendsMenu::addEntry(const std::string& id) {
  if (!list || !friendTemplate2) return;
  auto* go = friendTemplate2(list, friendsObjects.size());
  go->SetActive(false);  // shown once its name is known
  friendsObjects.push_back({id, "", go, false, false, {}});
  if (auto* b = go->Find("InviteFriendButton")) b->SetActive(hostsPrivateRoom());
  OnClick(go, "InviteFriendButton", [this, id] { ChallengeFriend(id); });
  OnClick(go, "DeleteFriend", [this, id] { RemoveFriend(id); });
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
        MyPlayerData record(std::move(data));
        e->name = record.GetPlayerName();
        if (auto it = record.data->find(MyPlayerData::FacebookIDKey); it != record.data->end()) e->socialId = it->second;
        SetLabel(e->object->Find("FriendName"), ShortName(e->name));
        const std::string url = record.data->count("PlayerAvatarUrl") ? record.data->at("PlayerAvatarUrl") : "";
        showRecord(id, record.GetAvatarIndex(), url);
        applyFilter(*e);
        // The same person may be listed as an invitable social friend: a friend here wins.
        for (auto& other : friendsObjects)
          if (other.social) applyFilter(other);
        arrange();
        eng::Log("Added " + e->name);
      },
      [](const std::string& message) { eng::Log("Data updated error " + message); });
}

// A social account's own picture when its record has one, else the built-in avatar of its
// index (the first one for an index that is not one).
void FriendsMenu::showRecord(const std::string& id, const std::string& avatarIndex, const std::string& avatarUrl) {
  if (avatarIndex == "fb" && !avatarUrl.empty()) return loadImage(avatarUrl, id, false);
  int index = avatarIndex == "fb" ? 0 : std::atoi(avatarIndex.c_str());
  auto picture = StaticGameVariablesController::AvatarPicture(index);
  if (!picture) picture = StaticGameVariablesController::AvatarPicture(0);
  if (auto* e = find(id)) SetPicture(e->object, picture);
}

void FriendsMenu::loadImage(const std::string& url, const std::string& id, bool social) {
  const uint64_t opening = opening_;
  std::weak_ptr<int> alive = life_;
  device().DownloadPicture(url, [this, opening, alive, id, social](eng::PicturePtr picture, std::string error) {
    if (alive.expired() || opening != opening_) return;
    auto* e = find(id, social);
    if (!e) return;
    if (!picture) {
      eng::Log("Friend picture not loaded: " + error);
      // A backend friend keeps a face of its own; an invitable friend keeps the template's.
      if (!social) SetPicture(e->object, StaticGameVariablesController::AvatarPicture(0));
      return;
    }
    SetPicture(e->object, SocialLogin::RoundAvatar(picture));
  });
}

void FriendsMenu::AddSocialFriend(const std::string& name, const std::string& id, const std::string& picture) {
  addSocialEntry(name, id, picture);
  arrange();
}

void FriendsMenu::addSocialEntry(const std::string& name, const std::string& id, const std::string& picture) {
  if (name.empty() || !list || !friendTemplate || find(id, true)) return;
  auto* go = friendTemplate(list, friendsObjects.size());
  go->SetActive(false);
  friendsObjects.push_back({id, name, go, true, false, {}});
  applyFilter(friendsObjects.back());
  SetLabel(go->Find("FriendName"), ShortName(name));
  OnClick(go, "InviteFriendButton", [this, id] { InviteFriend(id); });
  // The reward is paid once per account; an account paid for before earns nothing more.
  if (auto* reward = go->Find("Reward"))
    reward->SetActive(!invitable::AlreadyInvited(GameManager::Instance().local.myPlayerData, id));
  if (!picture.empty()) loadImage(picture, id, true);
}

void FriendsMenu::InviteFriend(const std::string& id) {
  eng::Log(id);
  auto social = svc::DeviceServices(device()).social;
  if (!social || id.empty()) return;
  std::weak_ptr<int> alive = life_;
  eng::Device* d = &device();
  social->AppRequest(StaticStrings::facebookInviteMessage, {id}, "", [this, alive, d, id](const svc::AppRequestResult& r) {
    eng::Log(std::string("RESULT: Cancelled - ") + (r.cancelled ? "True" : "False"));
    const bool sent = !r.cancelled && r.error.empty() &&
                      (r.to.empty() || std::find(r.to.begin(), r.to.end(), id) != r.to.end());
    if (sent)
      invitable::PayReward(*d, r.requestId, id, [this, alive, id](bool paid) {
        if (!paid || alive.expired()) return;
        if (auto* e = find(id, true))
          if (auto* reward = e->object->Find("Reward")) reward->SetActive(false);
      });
    eng::Log("REQUEST RESULT: " + r.rawResult.substr(0, 500));
  });
}

void FriendsMenu::updateFriendStatus(int status, const std::string& id) {
  auto* e = find(id);
  if (!e || (status != svc::kChatOffline && status != svc::kChatOnline)) return;
  const bool online = status == svc::kChatOnline;
  SetLabel(e->object->Find("Status"), online ? "Online" : "Offline");
  if (auto* dot = e->object->Find("StatusIndicator"))
    if (auto* img = dot->GetComponent<eng::Image>())
      img->color = online ? eng::Color::RGB(0x2fae4e) : eng::Color::RGB(0xd9473b);
}

void FriendsMenu::RemoveFriend(const std::string& id) {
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
      std::weak_ptr<int> alive = life_;
      backend->RemoveFriend(
          {target},
          [this, target, opening, alive](const svc::EmptyResult&) {
            eng::Log("Removed friend successfully");
            if (alive.expired() || opening != opening_) return;
            if (auto* gone = find(target)) {
              gone->shown = false;
              gone->name.clear();  // the filter shows it no more
              arrange();
            }
          },
          [](const svc::BackendError& e) { eng::Log("Error removing friend: " + e.errorName); });
    });
  }
  confirmDialog->SetAsLastSibling();
  confirmDialog->SetActive(true);
}

void FriendsMenu::ChallengeFriend(const std::string& id) {
  eng::Log("Challenge friend: " + id);
  if (!hostsPrivateRoom()) return;
  auto& gm = GameManager::Instance();
  const auto* e = find(id);
  const std::string name = e ? e->name : std::string();  // before the list goes
  hideFriends();
  auto* hub = gm.refs.onlineHub;
  if (!hub) return;
  hub->challengeFriend(id, std::to_string(gm.choice.payoutCoins) + ";" + gm.choice.privateRoomID);
  match::ShowToast(device(), name.empty() ? "Invitation sent" : "Invitation sent to " + name);
  if (auto* screen = device().FindObjectOfType<WaitingScreen>()) screen->markInvited(id, name);
}

void FriendsMenu::applyFilter(Entry& e) const {
  auto lower = [](std::string s) {
    for (auto& ch : s) ch = char(std::tolower(static_cast<unsigned char>(ch)));
    return s;
  };
  const std::string filter = lower(filterInputField ? filterInputField->text() : std::string());
  if (!e.name.empty()) e.shown = true;
  if (lower(e.name).find(filter) == std::string::npos) e.shown = false;
  // An invitable social friend who is already a friend here is listed once, as a friend.
  if (e.social)
    for (const auto& other : friendsObjects)
      if (!other.social && !other.socialId.empty() && other.socialId == e.accountId) e.shown = false;
}

void FriendsMenu::FilterFriends() {
  for (auto& e : friendsObjects) applyFilter(e);
  page_ = 0;
  arrange();
}

void FriendsMenu::showPage(int page) {
  page_ = page;
  arrange();
}

// Shown entries fill the pages in list order; only the current page's are on screen.
void FriendsMenu::arrange() {
  const size_t per = std::max<size_t>(rowsPerPage, 1);
  size_t shown = 0;
  for (auto& e : friendsObjects) shown += e.shown;
  const int pages = int((shown + per - 1) / per);
  page_ = std::clamp(page_, 0, std::max(pages - 1, 0));
  size_t place = 0;
  for (auto& e : friendsObjects) {
    const bool here = e.shown && int(place / per) == page_;
    if (here && placeEntry) placeEntry(e.object, place % per);
    e.object->SetActive(here);
    place += e.shown;
  }
  if (previousPage) previousPage->SetActive(page_ > 0);
  if (nextPage) nextPage->SetActive(page_ + 1 < pages);
  if (emptyText) {
    const bool filtering = filterInputField && !filterInputField->text().empty();
    // Entries still waiting for their names count as coming.
    emptyText->SetActive(listed_ && (filtering ? shown == 0 : friendsObjects.empty()));
    SetLabel(emptyText, filtering ? "No friend of that name." : "No friends yet. Add players you meet in a match.");
  }
}

void FriendsMenu::hideFriends() {
  if (filterInputField) filterInputField->setText("", false);
  ++opening_;
  listed_ = false;
  page_ = 0;
  for (auto& e : friendsObjects) device().Destroy(e.object);
  friendsObjects.clear();
  if (emptyText) emptyText->SetActive(false);
  if (friendsMenu) friendsMenu->SetActive(false);
  if (confirmDialog) confirmDialog->SetActive(false);
}
