// The game client.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <memory>
#include <random>

#include "accounts/StaticGameVariablesController.h"
#include "match/GameManager.h"
#include "match/MatchHooks.h"
#include "match/OfflineMatch.h"
#include "platform/engine/memory_store.h"
#include "platform/sdl/presenter.h"
#include "scenes/game/GameScene.h"

namespace {

// Until the main menu exists, "MenuScene" is a waypoint: leaving a match comes here and a new
// offline match starts against bots.
class OfflineMenu : public eng::Component {
 public:
  int seats = 4;
  MyGameMode mode = MyGameMode::Classic;
  void Start() override { match::StartOfflineMatch(device(), seats, mode, 0); }
};

struct ClientOptions {
  std::string profile = "default";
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

int WriteScreenshot(eng::Device& device, const ClientOptions& o) {
  for (float t = 0; t < o.screenshotAfter; t += 1.f / 30) device.Frame(1.f / 30);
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
  game_scene::RegisterGameScene(device);
  device.RegisterScene("MenuScene", [&o](eng::Device& d) {
    auto* menu = d.CreateObject("OfflineMenu")->AddComponent<OfflineMenu>();
    menu->seats = o.seats;
    menu->mode = ParseMode(o.mode);
  });
  auto& gm = GameManager::Instance();
  if (gm.nameMy.empty()) gm.nameMy = "You";
  if (!gm.avatarMy) gm.avatarMy = StaticGameVariablesController::AvatarPicture(0);
  device.LoadScene("MenuScene");

  if (!o.screenshot.empty()) return WriteScreenshot(device, o);
  return eng::sdl::RunWindow(device);
}
