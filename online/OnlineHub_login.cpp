// The hub's part of the road from the login scene to the menu, and back.
#include <algorithm>

#include "accounts/BackendCalls.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"
#include "online/RoomScreens.h"
#include "services/backend.h"
#include "services/services.h"
#include "services/social.h"

namespace {

using DataMap = MyPlayerData::DataMap;

// Keys that tell the record was set up by this game, and the link bonus.
const std::string kLoggedType = "LoggedType";
const std::string kFacebookID = "FacebookID";
const std::string kAvatarUrl = "PlayerAvatarUrl";

std::string TrimBlanks(std::string s) {
  s.erase(0, s.find_first_not_of(" \t\r\n"));
  s.erase(s.find_last_not_of(" \t\r\n") + 1);
  return s;
}

// A name for a new guest: "Guest" and six digits from 0 to 8.
std::string NewGuestName(eng::Random& random) {
  std::string name = "Guest";
  for (int i = 0; i < 6; ++i) name += char('0' + random.Range(0, 9));
  return name;
}

// A random GUID in its 36-character text form.
std::string NewGuid(eng::Random& random) {
  static const char* hex = "0123456789abcdef";
  std::string id;
  for (int i = 0; i < 32; ++i) {
    if (i == 8 || i == 12 || i == 16 || i == 20) id += '-';
    id += hex[random.Range(0, 16)];
  }
  return id;
}

// The hub was destroyed while an answer was under way.
bool Gone(const std::weak_ptr<bool>& alive) {
  auto a = alive.lock();
  return !a || !*a;
}

std::shared_ptr<svc::IBackend> Backend(eng::Device& d) { return svc::DeviceServices(d).backend; }

}  // namespace

void OnlineHub::Start() {
  eng::Log("Online hub start");
  if (realtime_) realtime_->SetKeepAliveInBackground(StaticStrings::realtimeKeepAliveLong);
  GameManager::Instance().refs.onlineHub = this;
}

uint64_t OnlineHub::BeginRoad() {
  ++road_;
  roadDone_ = false;
  return road_;
}

void OnlineHub::StepLimit(const std::string& step) {
  CancelInvoke("LoginStepLimit");
  Invoke("LoginStepLimit", kStepLimitSeconds, [this, r = road_, step] {
    if (OnRoad(r) && !roadDone_) RoadFailed("Login step timed out: " + step);
  });
}

void OnlineHub::RoadFailed(const std::string& line) {
  CancelInvoke("LoginStepLimit");
  ++road_;  // answers still under way belong to the abandoned attempt
  eng::Log(line);
  if (auto* lost = GameManager::Instance().refs.connectionLost) lost->showDialog();
}

// --- guest road

void OnlineHub::Login() {
  uint64_t r = BeginRoad();
  auto& store = device().store();
  std::string id = store.GetString("unique_identifier");
  if (id.empty()) {
    id = NewGuid(device().random());
    store.SetString("unique_identifier", id);
    store.Save();
  }
  auto backend = Backend(device());
  if (!backend) return RoadFailed("Error logging in player with custom ID:\nno game backend");
  backend->SetTitleId(StaticStrings::BackendTitleId());
  svc::LoginWithCustomIDRequest req;
  req.CustomId = id;
  req.CreateAccount = true;
  StepLimit("login");
  auto alive = aliveFlag();
  backend->LoginWithCustomID(
      req,
      [this, alive, r](const svc::LoginResult& res) {
        if (Gone(alive) || !OnRoad(r)) return;
        AccountId = res.AccountId;
        GameManager::Instance().local.accountId = AccountId;
        eng::Log("Got account ID: " + AccountId);
        if (res.NewlyCreated) {
          eng::Log("(new account)");
          return firstLoginData(false, {}, {}, [this] { OnInitNewAccountDataCompleted(); });
        }
        eng::Log("(existing account)");
        StepLimit("record");
        records::RequestUserData(
            AccountId,
            [this, alive, r](DataMap data) {
              if (Gone(alive) || !OnRoad(r)) return;
              if (data.count(MyPlayerData::TitleFirstLoginKey)) {
                GameManager::Instance().local.TakeRecord(std::move(data));
                OnInitNewAccountDataCompleted();
              } else {
                eng::Log("First login for this title. Set initial data");
                firstLoginData(false, data, {}, [this] { OnInitNewAccountDataCompleted(); });
              }
            },
            [this, alive, r](const std::string& message) {
              if (!Gone(alive) && OnRoad(r)) RoadFailed("Data updated error " + message);
            });
      },
      [this, alive, r](const svc::BackendError& e) {
        if (!Gone(alive) && OnRoad(r)) RoadFailed("Error logging in player with custom ID:" + e.GenerateErrorReport());
      });
}

// The initial record of a new player, in one write with `extra`: only keys the record does not
// hold yet are written, so coins and purchases of an existing record are never reset. The road
// goes on only when the write succeeded.
void OnlineHub::firstLoginData(bool fb, const DataMap& record, DataMap extra, std::function<void()> then) {
  DataMap write;
  for (auto& [k, v] : MyPlayerData::InitialUserDataPart1(fb))
    if (!record.count(k)) write[k] = v;
  for (auto& [k, v] : MyPlayerData::InitialUserDataPart2(fb))
    if (!record.count(k)) write[k] = v;
  auto& gm = GameManager::Instance();
  if (!fb && !record.count(MyPlayerData::PlayerName)) {
    if (gm.local.nameMy.empty()) gm.local.nameMy = NewGuestName(device().random());
    write[MyPlayerData::PlayerName] = gm.local.nameMy;
  }
  for (auto& [k, v] : extra) write[k] = v;
  uint64_t r = road_;
  auto alive = aliveFlag();
  StepLimit("first login data");
  gm.local.myPlayerData.UpdateUserData(write, [this, alive, r, then](bool ok) {
    if (Gone(alive) || !OnRoad(r)) return;
    if (ok) return then();
    RoadFailed("Data updated error: the first login's data was not written");
  });
}

void OnlineHub::OnInitNewAccountDataCompleted() {
  auto& gm = GameManager::Instance();
  DataMap map;
  if (gm.local.nameMy.empty()) {
    gm.local.nameMy = NewGuestName(device().random());
    map[MyPlayerData::PlayerName] = gm.local.nameMy;
  }
  map[kLoggedType] = "Guest";
  device().store().SetString(kLoggedType, "Guest");
  device().store().Save();
  uint64_t r = road_;
  auto alive = aliveFlag();
  StepLimit("login type");
  auto next = [this, alive, r] {
    if (Gone(alive) || !OnRoad(r)) return;
    if (showLoadingCanvas) showLoadingCanvas();
    UpdateTitleDisplayName();
    GetRealtimeToken();
  };
  gm.local.myPlayerData.UpdateUserData(map, [next](bool) { next(); });
}

// --- social road

void OnlineHub::LoginWithSocialAccount() {
  uint64_t r = BeginRoad();
  auto social = svc::DeviceServices(device()).social;
  auto token = social ? social->CurrentAccessToken() : std::nullopt;
  auto backend = Backend(device());
  if (!backend || !token) return RoadFailed("Error logging in player with custom ID: \nno social network login");
  backend->SetTitleId(StaticStrings::BackendTitleId());
  svc::LoginWithSocialRequest req;
  req.AccessToken = token->tokenString;
  req.CreateAccount = true;
  StepLimit("social login");
  auto alive = aliveFlag();
  std::string socialId = token->userId;
  backend->LoginWithSocial(
      req,
      [this, alive, r, socialId](const svc::LoginResult& res) {
        if (Gone(alive) || !OnRoad(r)) return;
        AccountId = res.AccountId;
        GameManager::Instance().local.accountId = AccountId;
        eng::Log("Got account ID: " + AccountId);
        auto& gm = GameManager::Instance();
        DataMap account = {{kLoggedType, "Facebook"}, {kFacebookID, socialId}, {kAvatarUrl, gm.local.avatarMyUrl}};
        auto afterWrite = [this] {
          UpdateTitleDisplayName();
          GetRealtimeToken();
        };
        if (res.NewlyCreated) {
          eng::Log("(new account)");
          account[MyPlayerData::PlayerName] = gm.local.nameMy;
          account[MyPlayerData::AvatarIndexKey] = "fb";
          return firstLoginData(true, {}, account, afterWrite);
        }
        eng::Log("(existing account)");
        StepLimit("record");
        records::RequestUserData(
            AccountId,
            [this, alive, r, account, afterWrite](DataMap data) mutable {
              if (Gone(alive) || !OnRoad(r)) return;
              auto& gm = GameManager::Instance();
              auto name = data.find(MyPlayerData::PlayerName);
              if (name == data.end()) {
                account[MyPlayerData::PlayerName] = gm.local.nameMy;
                account[MyPlayerData::AvatarIndexKey] = "fb";
              } else {
                gm.local.nameMy = name->second;
              }
              if (!data.count(MyPlayerData::TitleFirstLoginKey)) eng::Log("First login for this title. Set initial data");
              // Initial values only for what the record lacks; the account keys always.
              firstLoginData(true, data, account, afterWrite);
            },
            [this, alive, r](const std::string& message) {
              if (!Gone(alive) && OnRoad(r)) RoadFailed("Data updated error " + message);
            });
      },
      [this, alive, r](const svc::BackendError& e) {
        if (!Gone(alive) && OnRoad(r))
          RoadFailed("Error logging in player with custom ID: " + e.errorMessage + "\n" + e.GenerateErrorReport());
      });
}

// --- link

void OnlineHub::LinkAccount(std::function<void(bool)> done, std::function<void()> onTaken) {
  auto social = svc::DeviceServices(device()).social;
  auto token = social ? social->CurrentAccessToken() : std::nullopt;
  auto backend = Backend(device());
  auto fail = [this, done](const std::string& line) {
    eng::Log(line);
    if (auto* lost = GameManager::Instance().refs.connectionLost) lost->showDialog();
    if (done) done(false);
  };
  if (!backend || !token) return fail("Error linking facebook account: \nno social network login");
  svc::LinkSocialAccountRequest req;
  req.AccessToken = token->tokenString;
  req.ForceLink = false;  // never take a social account away from another player
  auto alive = aliveFlag();
  std::string socialId = token->userId;
  backend->LinkSocialAccount(
      req,
      [this, alive, done, socialId, fail](const svc::EmptyResult&) {
        if (Gone(alive)) return;
        auto& gm = GameManager::Instance();
        auto& data = gm.local.myPlayerData;
        DataMap map = {{kLoggedType, "Facebook"},
                       {kFacebookID, socialId},
                       {kAvatarUrl, gm.local.avatarMyUrl},
                       {MyPlayerData::PlayerName, gm.local.nameMy},
                       {MyPlayerData::AvatarIndexKey, "fb"}};
        data.UpdateUserData(map, [this, alive, done, fail](bool written) {
          if (Gone(alive)) return;
          if (!written) return fail("Error linking facebook account: the record was not written");
          auto& gm = GameManager::Instance();
          device().store().SetString(kLoggedType, "Facebook");
          device().store().Save();
          if (gm.local.socialAvatar) gm.local.avatarMy = gm.local.socialAvatar;
          if (gm.refs.avatarMyObject)
            if (auto* img = gm.refs.avatarMyObject->GetComponent<eng::Image>(); img && gm.local.socialAvatar) img->sprite = gm.local.socialAvatar;
          if (gm.refs.nameMyObject)
            if (auto* t = gm.refs.nameMyObject->GetComponent<eng::Text>()) t->text = gm.local.nameMy;
          if (gm.refs.SocialLinkButton) gm.refs.SocialLinkButton->SetActive(false);
          // The backend pays the bonus once per social account, whichever account links it.
          gm.local.myPlayerData.ServerAction(
              "Link bonus", {"claimLinkBonus", {}, {}, {}},
              [this, alive, done](WriteResult, const svc::EconomyResult& r, const std::string&) {
                if (Gone(alive)) return;
                bool paid = r.Flags.count("paid") && r.Flags.at("paid");
                eng::Log(paid ? "Linked with bonus" : "Linked");
                if (done) done(true);
              });
        });
      },
      [alive, done, onTaken, fail](const svc::BackendError& e) {
        if (Gone(alive)) return;
        if (e.errorName == "LinkedToAnotherAccount" && onTaken) {
          eng::Log("Error linking the social account: " + e.errorMessage);
          onTaken();
          if (done) done(false);
          return;
        }
        fail("Error linking facebook account: " + e.errorMessage + "\n" + e.GenerateErrorReport());
      });
}

// --- display name, token, realtime connection, menu

void OnlineHub::UpdateTitleDisplayName() {
  auto backend = Backend(device());
  if (!backend) return;
  svc::UpdateDisplayNameRequest req;
  req.DisplayName = AccountId;
  backend->UpdateDisplayName(
      req, [](const svc::DisplayNameResult&) { eng::Log("Title Display name updated successfully"); },
      [](const svc::BackendError& e) { eng::Log("Title Display name updated error: " + e.errorName); });
}

void OnlineHub::GetRealtimeToken() {
  auto backend = Backend(device());
  if (!backend) return RoadFailed("Playfab Error: no game backend");
  svc::GetServiceTokenRequest req;
  req.AppId = TrimBlanks(StaticStrings::RealtimeAppId());
  uint64_t r = road_;
  auto alive = aliveFlag();
  StepLimit("token");
  backend->GetServiceToken(
      req,
      [this, alive, r](const svc::ServiceTokenResult& t) {
        if (!Gone(alive) && OnRoad(r)) OnRealtimeTokenReceived(t.Token);
      },
      [this, alive, r](const svc::BackendError& e) {
        if (!Gone(alive) && OnRoad(r)) RoadFailed("Playfab Error: " + e.errorMessage);
      });
}

void OnlineHub::OnRealtimeTokenReceived(const std::string& token) {
  eng::Log("Realtime token acquired");
  if (!realtime_) return RoadFailed("Playfab Error: no realtime service");
  svc::RealtimeAuthValues auth;
  auth.userId = AccountId;
  auth.AddAuthParameter("username", AccountId);
  auth.AddAuthParameter("Token", token);
  realtime_->SetAuthValues(auth);
  isInMaster = isInLobby = false;
  realtime_->Connect({TrimBlanks(StaticStrings::RealtimeAppId()), StaticStrings::Settings().RealtimeAppVersion});
  realtime_->SetNickName(AccountId);
  authToken = token;
  connectToChat();
  uint64_t r = road_;
  StepLimit("record");
  getPlayerDataRequest([this, r] {
    if (OnRoad(r)) StartCoroutine(loadSceneMenu(r));
  });
}

eng::Routine OnlineHub::loadSceneMenu(uint64_t r) {
  StepLimit("lobby");
  while (OnRoad(r)) {
    co_await eng::WaitForSeconds(0.1f);
    if (!OnRoad(r)) co_return;
    eng::Log(std::string("isInMaster ") + (isInMaster ? "True" : "False"));
    eng::Log(std::string("isInLobby ") + (isInLobby ? "True" : "False"));
    if (isInMaster && isInLobby) {
      CancelInvoke("LoginStepLimit");
      // A seat the service held while this device was gone: straight back into that match.
      if (askForHeldMatch()) co_return;
      roadDone_ = true;
      device().LoadScene("MenuScene");
      co_return;
    }
  }
}

// --- back to the login scene

void OnlineHub::leaveForLogin(bool keepLogin) {
  // Inside the next frame: a button press may come from outside the frame loop, where the
  // objects below (the pressed button's among them) would go at once, under its own handler.
  if (!device().building() && !inFrameLeave_) {
    inFrameLeave_ = true;
    auto alive = aliveFlag();
    device().Post([this, alive, keepLogin] {
      if (!Gone(alive)) leaveForLogin(keepLogin);
    });
    return;
  }
  auto& gm = GameManager::Instance();
  auto& d = device();
  ++road_;
  roadDone_ = false;
  if (realtime_) {
    realtime_->RemoveListener(this);
    realtime_->Disconnect();
  }
  // The login scene makes these three again; they must be gone from the shared state before it
  // is built, or the new ones would take themselves for second copies.
  if (auto* fb = d.Find("SocialLogin")) d.Destroy(fb);
  if (gm.refs.connectionLost) gm.refs.connectionLost->destroy();
  gm.refs.socialLogin = nullptr;
  gm.refs.connectionLost = nullptr;
  gm.refs.onlineHub = nullptr;
  gm.local.avatarMy = nullptr;
  if (!keepLogin) {
    // Everything that names the player goes; the guest identifier stays, so that guest account
    // can be reached again.
    auto& store = d.store();
    std::string guestId = store.GetString("unique_identifier");
    store.DeleteAll();
    if (!guestId.empty()) store.SetString("unique_identifier", guestId);
    store.Save();
    if (auto social = svc::DeviceServices(d).social) social->LogOut();
    gm.local.nameMy.clear();
    gm.local.socialIdMy.clear();
    gm.local.avatarMyUrl.clear();
    gm.local.socialAvatar = nullptr;
    gm.local.myPlayerData = MyPlayerData();
  } else {
    gm.local.logged = false;
  }
  gm.resetAllData();
  d.Destroy(gameObject());
  d.LoadScene("LoginSplash");
}

void OnlineHub::switchUser() { leaveForLogin(true); }

void OnlineHub::SwitchUserFromMenu() { leaveForLogin(false); }

void OnlineHub::destroy() { device().Destroy(gameObject()); }
