// The game client.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <thread>

#include "accounts/BackendCalls.h"
#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"
#include "match/MatchHooks.h"
#include "match/OfflineMatch.h"
#include "platform/client/network_wiring.h"
#include "platform/engine/memory_store.h"
#include "match/StaticStrings.h"
#include "server/common/token.h"
#include "server/net/server.h"
#include <spdlog/spdlog.h>
#include "services/backend.h"
#include "services/services.h"
#include "platform/sdl/presenter.h"
#include "scenes/game/GameScene.h"

namespace {

// Until the main menu exists, "MenuScene" is a waypoint: leaving a match comes here and a new
// offline match starts against bots.
class OfflineMenu : public eng::Component {
 public:
  int seats = 4;
  MyGameMode mode = MyGameMode::Classic;
  void Start() override { StartCoroutine(StartWhenRecordIsIn()); }

 private:
  // The guest login reads the player's record; the match starts once it is in (or after a few
  // seconds without it), so the table shows the player's own name and coins.
  eng::Routine StartWhenRecordIsIn() {
    for (int i = 0; i < 60 && !GameManager::Instance().local.myPlayerData.data; ++i)
      co_await eng::WaitForSecondsRealtime(0.05f);
    match::StartOfflineMatch(device(), seats, mode, 0);
  }
};

struct ClientOptions {
  std::string profile = "default";
  std::string server;  // HOST:PORT of a parvani-server; empty: the services run in this process
  std::string screenshot;
  float screenshotAfter = 1.0f;
  int seats = 4;
  std::string mode = "Classic";
};

MyGameMode ParseMode(const std::string& m) {
  if (m == "Master") return MyGameMode::Master;
  if (m == "Quick") return MyGameMode::Quick;
  return MyGameMode::Classic;
}

// A guest login on the backend with the device's own identifier: the player's record (coins,
// statistics) then lives on the server, and the offline match charges and pays through it.
void GuestLogin(eng::Device& device) {
  auto backend = svc::DeviceServices(device).backend;
  if (!backend) return;
  auto& store = device.store();
  std::string id = store.GetString("unique_identifier");
  if (id.empty()) {
    static const char* hex = "0123456789abcdef";
    for (int i = 0; i < 32; ++i) id += hex[device.random().Range(0, 16)];
    store.SetString("unique_identifier", id);
  }
  backend->SetTitleId(StaticStrings::PlayFabTitleID());
  svc::LoginWithCustomIDRequest req;
  req.CustomId = id;
  req.CreateAccount = true;
  eng::Device* d = &device;
  backend->LoginWithCustomID(
      req,
      [d](const svc::LoginResult& r) {
        auto& gm = GameManager::Instance();
        auto readRecord = [d, id = r.PlayFabId] {
          records::RequestUserData(
              id,
              [d](MyPlayerData::DataMap map) {
                eng::DeviceScope scope(*d);
                GameManager::Instance().local.myPlayerData = MyPlayerData(std::move(map), true);
                if (!GameManager::Instance().local.avatarMy)
                  GameManager::Instance().local.avatarMy = StaticGameVariablesController::AvatarPicture(0);
              },
              [](const std::string& message) { eng::Log("Data updated error " + message); });
        };
        if (r.NewlyCreated) {
          MyPlayerData::DataMap first;
          for (auto& [k, v] : MyPlayerData::InitialUserDataPart1(false)) first[k] = v;
          for (auto& [k, v] : MyPlayerData::InitialUserDataPart2(false)) first[k] = v;
          first[MyPlayerData::PlayerName] = "Guest" + std::to_string(d->random().Range(100000, 999999));
          gm.local.myPlayerData.UpdateUserData(first, [readRecord](bool) { readRecord(); });
        } else {
          readRecord();
        }
      },
      [](const svc::BackendError& e) { eng::Log("Login error " + e.GenerateErrorReport()); });
}

// The embedded services' token secret: made once per profile and kept beside its database,
// readable by the owner only.
std::string EmbeddedSecret(const std::string& folder) {
  auto path = std::filesystem::path(folder) / "services.secret";
  std::ifstream in(path);
  std::string secret;
  if (in && std::getline(in, secret) && secret.size() >= 32) return secret;
  secret = srv::RandomHex(32);
  {
    std::ofstream out(path, std::ios::trunc);
    out << secret << "\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
  return secret;
}

int WriteScreenshot(eng::Device& device, const ClientOptions& o) {
  // In real time, as in the window: the services answer over the network.
  for (float t = 0; t < o.screenshotAfter; t += 1.f / 30) {
    device.Frame(1.f / 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  auto pic = eng::sdl::RenderFrameToPicture(device);
  if (!pic) return 1;
  auto png = eng::EncodePNG(*pic);
  FILE* f = std::fopen(o.screenshot.c_str(), "wb");
  if (!f) return 1;
  std::fwrite(png.data(), 1, png.size(), f);
  std::fclose(f);
  std::printf("%s\n", o.screenshot.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Parvani: Ludo for two or four players"};
  ClientOptions o;
  app.add_option("--profile", o.profile, "device profile: its own store and player (two clients on one machine)");
  app.add_option("--server", o.server, "HOST:PORT of a running parvani-server (its HTTP port); without it the services run inside this program");
  app.add_option("--seats", o.seats, "seats of the offline match (2 or 4)")->check(CLI::IsMember({2, 4}));
  app.add_option("--mode", o.mode, "rule variant of the offline match")->check(CLI::IsMember({"Classic", "Master", "Quick"}));
  app.add_option("--screenshot", o.screenshot, "render offscreen to this PNG file after --screenshot-after seconds, then exit");
  app.add_option("--screenshot-after", o.screenshotAfter, "seconds of play before the screenshot");
  CLI11_PARSE(app, argc, argv);

  eng::DeviceOptions opts;
  opts.name = o.profile;
  opts.seed = uint64_t(std::random_device{}()) << 32 | std::random_device{}();
  auto folder = eng::ProfileDataFolder(o.profile);
  opts.store = std::make_shared<eng::FileStore>(folder + "/store.json");
  eng::Device device(opts);
  eng::DeviceScope scope(device);
  MatchHooks::Of(device).persistentDataPath = folder;

  // The holder of built-in avatars and emojis lives for the whole run.
  {
    eng::BuildScope build(device);
    auto* holder = device.CreateObject("StaticGameVariablesContainer");
    holder->AddComponent<StaticGameVariablesController>();
    holder->DontDestroyOnLoad();
  }
  // The services: a server elsewhere, or our own on loopback ports with its database in the
  // profile's data folder.
  std::unique_ptr<srv::ParvaniServer> embedded;
  std::optional<client::NetworkEndpoint> endpoint;
  if (!o.server.empty()) {
    endpoint = client::ParseServerAddress(o.server);
    if (!endpoint) {
      std::fprintf(stderr, "parvani: --server wants HOST:PORT, not %s\n", o.server.c_str());
      return 2;
    }
  } else {
    srv::ServerConfig config;
    config.realtimePort = config.chatPort = config.httpPort = 0;
    config.database = folder + "/services.db";
    config.tokenSecret = EmbeddedSecret(folder);
    spdlog::set_level(spdlog::level::warn);
    embedded = std::make_unique<srv::ParvaniServer>(config);
    std::string error;
    if (!embedded->start(&error)) {
      std::fprintf(stderr, "parvani: cannot start the services: %s\n", error.c_str());
      return 1;
    }
    endpoint = client::NetworkEndpoint{};
    endpoint->httpPort = embedded->httpPort();
    std::printf("Parvani services on 127.0.0.1:%u (a second client: parvani --server 127.0.0.1:%u --profile other)\n",
                embedded->httpPort(), embedded->httpPort());
    std::fflush(stdout);
  }
  std::string error;
  auto services = client::DiscoverServices(*endpoint, 5.0, &error);
  if (!services) {
    std::fprintf(stderr, "parvani: no services at %s:%u: %s\n", endpoint->host.c_str(), endpoint->httpPort, error.c_str());
    return 1;
  }
  client::ConnectNetwork(device, *services);
  GuestLogin(device);

  game_scene::RegisterGameScene(device);
  device.RegisterScene("Empty", [](eng::Device&) {});
  device.RegisterScene("MenuScene", [&o](eng::Device& d) {
    auto* menu = d.CreateObject("OfflineMenu")->AddComponent<OfflineMenu>();
    menu->seats = o.seats;
    menu->mode = ParseMode(o.mode);
  });
  auto& gm = GameManager::Instance();
  if (gm.local.nameMy.empty()) gm.local.nameMy = "You";
  if (!gm.local.avatarMy) gm.local.avatarMy = StaticGameVariablesController::AvatarPicture(0);
  device.LoadScene("MenuScene");

  int rc = o.screenshot.empty() ? eng::sdl::RunWindow(device) : WriteScreenshot(device, o);
  // The clients go before the services they talk to.
  device.LoadScene("Empty");
  client::Disconnect(device);
  if (embedded) embedded->stop();
  return rc;
}
