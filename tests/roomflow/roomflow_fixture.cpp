#include "roomflow_fixture.h"

#include <algorithm>

#include "accounts/StaticGameVariablesController.h"
#include "match/StaticStrings.h"
#include "platform/engine/input.h"
#include "scenes/rooms/rooms_windows.h"
#include "services/backend.h"
#include "services/services.h"

namespace roomflow {

svc::IRealtime& Dev::rt() { return *svc::DeviceServices(*device).realtime; }

// False for a path that does not exist as well as for a hidden object, and an object under a
// hidden parent counts as hidden.
bool Dev::active(const std::string& path) const {
  auto* go = device->FindPath(path);
  return go && go->activeInHierarchy();
}

bool Dev::press(const std::string& path) {
  eng::DeviceScope scope(*device);
  return eng::PressPath(*device, path);
}

bool Dev::interactable(const std::string& path) const {
  auto* go = device->FindPath(path);
  auto* b = go ? go->GetComponent<eng::Button>() : nullptr;
  return b && b->interactable && b->isActiveAndEnabled();
}

// Gives an empty string when the object or its text component is missing, so a comparison fails
// instead of crashing.
std::string Dev::text(const std::string& path) const {
  auto* go = device->FindPath(path);
  auto* t = go ? go->GetComponent<eng::Text>() : nullptr;
  return t ? t->text : std::string();
}

void Dev::type(const std::string& path, const std::string& text) {
  eng::DeviceScope scope(*device);
  auto* go = device->FindPath(path);
  ASSERT_TRUE(go) << path;
  auto* field = go->GetComponent<eng::InputField>();
  ASSERT_TRUE(field) << path;
  field->setText(text);
}

void Dev::choose(int kind, int variant, int bidIndex) {
  eng::DeviceScope scope(*device);
  auto* config = device->FindObjectOfType<MatchConfigWindow>();
  ASSERT_TRUE(config);
  config->ShowGameConfiguration(kind);
  const char* names[3] = {"Classic", "Quick", "Master"};
  if (variant != 0) {
    ASSERT_TRUE(press(kConfig + "/Panel/Variants/" + names[variant]));
  }
  for (int i = 0; i < bidIndex; ++i) ASSERT_TRUE(press(kPlus));
}

// Counts only the bots in this device's own roster, so a test about a whole room adds up the
// devices.
int Dev::bots() const {
  auto& ids = device->Singleton<GameManager>().roster.opponentsIDs;
  return int(std::count_if(ids.begin(), ids.end(), [](auto& id) { return id.find("_BOT") != std::string::npos; }));
}

void Flow::MakeCores(size_t maxRooms) {
  srv::CoreSettings s;
  s.realtimeAppId = StaticStrings::RealtimeAppId();
  s.chatAppId = StaticStrings::ChatAppId();
  s.tokenSecret = "roomflow-secret";
  s.maxRooms = maxRooms;
  cores_ = std::make_unique<srv::ServiceCores>(s);
  services_ = std::make_unique<client::InProcessServices>(*cores_);
}

Dev& Flow::AddDevice(const std::string& name, int coins) {
  if (!cores_) MakeCores();
  auto dev = std::make_unique<Dev>();
  dev->name = name;
  eng::DeviceOptions opts;
  opts.name = name;
  opts.seed = std::hash<std::string>{}(name);
  dev->device = std::make_unique<eng::Device>(opts);
  auto& d = *dev->device;
  services_->Connect(d);
  eng::DeviceScope scope(d);
  {
    eng::BuildScope build(d);
    StaticGameVariablesController::Create(d);
    d.CreateObject("OnlineHub")->AddComponent<OnlineHub>();
  }
  d.RegisterScene("MenuScene", [](eng::Device& dv) {
    auto* canvas = dv.CreateObject("MenuCanvas");
    canvas->transform().Stretch();
    rooms_scene::BuildRoomWindows(canvas);
  });
  d.RegisterScene("GameScene", [](eng::Device& dv) { dv.CreateObject("Match"); });
  d.RegisterScene("LoginSplash", [](eng::Device& dv) { dv.CreateObject("Login"); });

  // The login road, short: account, record, token, realtime connection.
  struct Road {
    bool done = false;
    std::string error;
  };
  auto road = std::make_shared<Road>();
  auto backend = svc::DeviceServices(d).backend;
  backend->SetTitleId(StaticStrings::BackendTitleId());
  svc::LoginWithCustomIDRequest login;
  login.CustomId = "roomflow-" + name;
  login.CreateAccount = true;
  Dev* p = dev.get();
  eng::Device* dp = &d;
  backend->LoginWithCustomID(
      login,
      [this, p, dp, road, backend, coins](const svc::LoginResult& r) {
        p->id = r.AccountId;
        // The server opened the purse of the new account; the operator's grant makes it the test's.
        EXPECT_TRUE(cores_->backend.grantCoins(r.AccountId, coins - srv::EconomyConfig().guestStartCoins, "roomflow-" + r.AccountId));
        svc::UpdateUserDataRequest write;
        for (auto& [k, v] : MyPlayerData::InitialUserDataPart1(false)) write.Data[k] = v;
        write.Data[MyPlayerData::PlayerName] = p->name;
        write.Data["LoggedType"] = "Guest";
        write.Permission = svc::UserDataPermission::Public;
        backend->UpdateUserData(
            write,
            [p, dp, road, backend, coins, data = write.Data](const svc::UpdateUserDataResult&) {
              eng::DeviceScope s(*dp);
              auto& gm = GameManager::Instance();
              auto record = MyPlayerData::DataMap(data.begin(), data.end());
              record[MyPlayerData::CoinsKey] = std::to_string(coins);
              for (const char* k : {"TotalEarnings", "GamesPlayed", "TwoPlayerWins", "FourPlayerWins"}) record[k] = "0";
              record[MyPlayerData::ChatsKey] = "";
              record[MyPlayerData::EmojiKey] = "";
              gm.local.TakeRecord(std::move(record));
              gm.local.accountId = p->id;
              gm.local.nameMy = p->name;
              gm.refs.onlineHub->AccountId = p->id;
              svc::GetServiceTokenRequest t;
              t.AppId = StaticStrings::RealtimeAppId();
              backend->GetServiceToken(
                  t,
                  [p, dp, road](const svc::ServiceTokenResult& tr) {
                    eng::DeviceScope s2(*dp);
                    auto rt = svc::DeviceServices(*dp).realtime;
                    svc::RealtimeAuthValues auth;
                    auth.userId = p->id;
                    auth.AddAuthParameter("username", p->id);
                    auth.AddAuthParameter("Token", tr.Token);
                    rt->SetAuthValues(auth);
                    rt->Connect({StaticStrings::RealtimeAppId(), StaticStrings::Settings().RealtimeAppVersion});
                    rt->SetNickName(p->id);
                    road->done = true;
                  },
                  [road](const svc::BackendError& e) { road->error = e.GenerateErrorReport(); });
            },
            [road](const svc::BackendError& e) { road->error = e.GenerateErrorReport(); });
      },
      [road](const svc::BackendError& e) { road->error = e.GenerateErrorReport(); });
  devs_.push_back(std::move(dev));
  Dev& out = *devs_.back();
  EXPECT_TRUE(RunUntil([&] { return !road->error.empty() || (road->done && out.hub() && out.hub()->isInLobby); }, 10))
      << name << " did not reach the lobby";
  EXPECT_EQ(road->error, "");
  d.LoadScene("MenuScene");
  Run(kFrame);
  return out;
}

void Flow::Run(float seconds) {
  // The small margin keeps float rounding from adding a frame, so Run(kFrame) is exactly one.
  for (float t = 0; t < seconds - 1e-4f; t += kFrame) {
    for (auto& dv : devs_) dv->device->Frame(kFrame);
    clock_ += kFrame;
  }
}

bool Flow::RunUntil(const std::function<bool()>& done, float limit) {
  // The condition is tested before each frame, so one that already holds costs no time, and once
  // more after the last frame.
  for (float t = 0; t < limit; t += kFrame) {
    if (done()) return true;
    Run(kFrame);
  }
  return done();
}

void Flow::TearDown() {
  devs_.clear();  // the clients go before the cores they talk to
  services_.reset();
  cores_.reset();
}

bool Flow::MeetInFourSeatRoom(Dev& first, Dev& second) {
  first.choose(1);
  second.choose(1);
  if (!first.play()) return false;
  // The head start lets the first player's room exist, so the second finds it instead of opening
  // another.
  Run(0.5f);
  if (!second.play()) return false;
  return RunUntil([&] {
    return first.gm().roster.currentPlayersCount == 2 && second.gm().roster.currentPlayersCount == 2;
  }, 3);
}

}  // namespace roomflow
