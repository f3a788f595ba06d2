// The game client: the login scene, the menu and the match, against services of its own or a
// parvani-server; `--script` drives the screens from a file.
#include <CLI/CLI.hpp>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <thread>

#include "art/art.h"
#include "match/MatchHooks.h"
#include "platform/client/network_wiring.h"
#include "platform/client/service_wiring.h"
#include "platform/engine/memory_store.h"
#include "apps/parvani/economy_wiring.h"
#include "platform/script/ui_script.h"
#include "platform/share/desktop_share.h"
#include "platform/sdl/presenter.h"
#include "scenes/game/AutoPlayer.h"
#include "scenes/game/GameScene.h"
#include "scenes/login/LoginSplash.h"
#include "scenes/menu/MenuScene.h"
#include "server/bundle/service_cores.h"
#include "server/common/token.h"
#include "server/net/config.h"
#include "server/net/server.h"
#include "services/services.h"
#include <SDL.h>
#include <spdlog/spdlog.h>

namespace {

const char* kScriptHelp = R"(
A script (--script FILE) has one command a line; '#' starts a comment:
  wait-scene NAME [SECONDS]   until the scene NAME is shown (LoginSplash, MenuScene, GameScene)
  wait-text TEXT [SECONDS]    until a text on screen contains TEXT
  click LABEL                 presses the button whose name or text is LABEL (else contains it)
  type FIELD TEXT             types TEXT into the field named FIELD or with that placeholder
  wait SECONDS                lets game time pass
  pace X                      from here on at most X times wall time (0: as fast as possible)
  expect-text TEXT            fails unless a text on screen contains TEXT now
  expect-no-text TEXT         fails if a text on screen contains TEXT now
  shot FILE.png               screenshot of the screen (1080 x 1920; with --window the window's own pixels)
  dump FILE.json              the scene's objects: names, texts, flags, screen rectangles
  quit                        ends the run
Waits count game time and default to 30 seconds. The run exits 0 at the end of the script or
at quit; otherwise 1 with "line N: <what was missing>" on stderr. Example:
  wait-text "Play as Guest"
  click Play as Guest
  wait-scene MenuScene
  expect-text 5000
  shot menu.png
)";

struct ClientOptions {
  std::string profile = "default";
  std::string server;  // HOST:PORT of a parvani-server; empty: the services run in this process
  std::string script;
  bool window = false;
  std::string windowSize = "540x960";  // WIDTHxHEIGHT of the window in screen points
  double pace = -1;  // -1: 0 in-process, 20 over the network
  bool autoplay = false;
  std::string screenshot;
  float screenshotAfter = 1.0f;
  bool startTime = false;  // print when the first screen is shown, then quit
  std::string log;  // the device's debug log goes here too
};

// The embedded services' token secret: made once per profile and kept beside its database,
// readable by the owner only.
std::string EmbeddedSecret(const std::string& folder) {
  auto path = std::filesystem::path(folder) / "services.secret";
  std::ifstream in(path);
  std::string secret;
  // The first line is reused when it has at least 32 characters; a missing, empty or shorter one
  // is replaced by a new secret.
  if (in && std::getline(in, secret) && secret.size() >= 32) return secret;
  secret = srv::RandomHex(32);
  {
    // The inner block closes the stream, so the text is written out before the permissions change.
    std::ofstream out(path, std::ios::trunc);
    out << secret << "\n";
  }
  std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                               std::filesystem::perm_options::replace);
  return secret;
}

// True when every byte was written and the file closed without error. fclose stands left of && so
// that it runs after a short write too, and its result counts because buffered bytes may be
// written only then.
bool WritePNG(const eng::Picture& picture, const std::string& path) {
  auto png = eng::EncodePNG(picture);
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  return std::fclose(f) == 0 && ok;
}

bool OffscreenShot(eng::Device& device, const std::string& path) {
  auto pic = eng::sdl::RenderFrameToPicture(device);
  return pic && WritePNG(*pic, path);
}

// Plays frames of 1/30 s until screenshotAfter is reached, about 30 for the default of 1.0; with 0
// the picture is taken before any frame has run here. The path goes to stdout just when the file
// was written.
int WriteScreenshot(eng::Device& device, const ClientOptions& o) {
  // In real time, as in the window: the services answer over the network.
  for (float t = 0; t < o.screenshotAfter; t += 1.f / 30) {
    device.Frame(1.f / 30);
    std::this_thread::sleep_for(std::chrono::milliseconds(33));
  }
  if (!OffscreenShot(device, o.screenshot)) return 1;
  std::printf("%s\n", o.screenshot.c_str());
  return 0;
}

int RunScript(eng::Device& device, const ClientOptions& o) {
  std::ifstream in(o.script);
  if (!in) {
    std::fprintf(stderr, "parvani: cannot read the script %s\n", o.script.c_str());
    return 2;
  }
  std::vector<uiscript::Command> commands;
  if (auto bad = uiscript::Parse(in, commands)) {
    std::fprintf(stderr, "%s\n", bad->error.c_str());
    return 1;
  }
  uiscript::Options so;
  so.pace = o.pace;
  std::unique_ptr<eng::sdl::Presenter> presenter;
  if (o.window) {
    std::string error;
    eng::sdl::PresenterOptions po;
    if (std::sscanf(o.windowSize.c_str(), "%dx%d", &po.width, &po.height) != 2 || po.width <= 0 || po.height <= 0) {
      std::fprintf(stderr, "parvani: --window-size wants WIDTHxHEIGHT, not %s\n", o.windowSize.c_str());
      return 2;
    }
    presenter = eng::sdl::Presenter::Create(device, po, &error);
    if (!presenter) {
      std::fprintf(stderr, "parvani: no window: %s\n", error.c_str());
      return 1;
    }
    auto* p = presenter.get();
    so.afterFrame = [p] {
      SDL_Event e;
      while (SDL_PollEvent(&e)) p->ProcessEvent(e);
      p->Render();
      return p->quit();
    };
    // What the window shows, at its size: the player's view, not a redrawing at the canvas size.
    so.screenshot = [p](const std::string& path) { return p->SaveWindowScreenshot(path); };
  } else {
    eng::Device* d = &device;
    so.screenshot = [d](const std::string& path) { return OffscreenShot(*d, path); };
    // The game's own screenshots (the results' "Share") work offscreen as in the window.
    device.hooks.screenshot = [](eng::Device& dev, const std::string& path) { return OffscreenShot(dev, path); };
  }
  auto result = uiscript::Run(device, commands, so);
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  return 0;
}

// The services the device talks to, kept until the device's clients have gone.
struct Services {
  // Which members are set depends on the way chosen in ConnectServices: embedded for the loopback
  // server, cores and inProcess for a script, none for --server. Members are destroyed in reverse
  // order, so inProcess goes before the cores it was built on.
  std::unique_ptr<srv::ParvaniServer> embedded;
  std::unique_ptr<srv::ServiceCores> cores;
  std::unique_ptr<client::InProcessServices> inProcess;
};

// A script's own cores in this process, on the device's clock.
int StartInProcessServices(eng::Device& device, const std::string& folder, Services& s) {
  srv::ServerConfig defaults;
  srv::CoreSettings settings;
  settings.databasePath = folder + "/services.db";
  settings.tokenSecret = EmbeddedSecret(folder);
  settings.socialTokenSecret = srv::ParvaniServer::SocialSecret(settings.tokenSecret);
  settings.titleId = defaults.backendTitle;
  settings.realtimeAppId = defaults.realtimeAppId;
  settings.chatAppId = defaults.chatAppId;
  // The backend's clock runs with the script's game time, so that waits in a script reach
  // timed rewards (the free spin of the wheel) as they would in real time.
  settings.backendClock = [d = &device, start = srv::UnixNow()] { return start + int64_t(d->realTimeAsDouble()); };
  try {
    s.cores = std::make_unique<srv::ServiceCores>(settings);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "parvani: cannot open the services' database: %s\n", e.what());
    return 1;
  }
  s.inProcess = std::make_unique<client::InProcessServices>(*s.cores);
  s.inProcess->Connect(device);
  return 0;
}

// Our own server on loopback ports, so that a second client can join.
std::optional<client::NetworkEndpoint> StartEmbeddedServer(const std::string& folder, Services& s) {
  srv::ServerConfig config;
  // Port 0 lets the system pick free ports, so two clients on one machine do not collide; the HTTP
  // port chosen is read back once start() has succeeded.
  config.realtimePort = config.chatPort = config.httpPort = 0;
  config.database = folder + "/services.db";
  config.tokenSecret = EmbeddedSecret(folder);
  s.embedded = std::make_unique<srv::ParvaniServer>(config);
  std::string error;
  if (!s.embedded->start(&error)) {
    std::fprintf(stderr, "parvani: cannot start the services: %s\n", error.c_str());
    return std::nullopt;
  }
  client::NetworkEndpoint endpoint;
  endpoint.httpPort = s.embedded->httpPort();
  std::printf("Parvani services on 127.0.0.1:%u (a second client: parvani --server 127.0.0.1:%u --profile other)\n",
              s.embedded->httpPort(), s.embedded->httpPort());
  std::fflush(stdout);
  return endpoint;
}

// The services: a server elsewhere; for a script our own cores in this process; otherwise our
// own server on loopback. 0 when the device is connected, else the exit code.
int ConnectServices(eng::Device& device, const ClientOptions& o, const std::string& folder, Services& s) {
  std::optional<client::NetworkEndpoint> endpoint;
  // --server wins over --script: a script with both plays against that server, and the in-process
  // cores are for a script without one. A malformed address returns 2; services that do not start
  // or answer return 1.
  if (!o.server.empty()) {
    endpoint = client::ParseServerAddress(o.server);
    if (!endpoint) {
      std::fprintf(stderr, "parvani: --server wants HOST:PORT, not %s\n", o.server.c_str());
      return 2;
    }
  } else if (!o.script.empty()) {
    return StartInProcessServices(device, folder, s);
  } else if (endpoint = StartEmbeddedServer(folder, s); !endpoint) {
    return 1;
  }
  std::string error;
  auto services = client::DiscoverServices(*endpoint, 5.0, &error);
  if (!services) {
    std::fprintf(stderr, "parvani: no services at %s:%u: %s\n", endpoint->host.c_str(), endpoint->httpPort, error.c_str());
    return 1;
  }
  client::ConnectNetwork(device, *services);
  return 0;
}

// Scenes are registered but not loaded; main loads the login scene afterwards, and the one named
// Empty at the end to replace whatever scene the run stopped in.
void RegisterScenes(eng::Device& device, bool autoplay) {
  app::WireEconomy(device);
  login_scene::RegisterLoginScene(device);
  menu_scene::RegisterMenuScene(device);
  game_scene::RegisterGameScene(device);
  device.RegisterScene("Empty", [](eng::Device&) {});
  if (autoplay) {
    eng::BuildScope build(device);
    auto* go = device.CreateObject("AutoPlayer");
    go->AddComponent<AutoPlayer>();
    // The AutoPlayer is made before the first scene is loaded and must survive each later change
    // of scene.
    go->DontDestroyOnLoad();
  }
}

// The first mode that applies wins: script, then screenshot, then window. So --screenshot has no
// effect beside --script, and --start-time works just in the window.
int Run(eng::Device& device, const ClientOptions& o, std::chrono::steady_clock::time_point started) {
  if (!o.script.empty()) return RunScript(device, o);
  if (!o.screenshot.empty()) return WriteScreenshot(device, o);
  eng::sdl::PresenterOptions window;
  if (o.startTime)
    window.afterRender = [&device, started] {
      std::printf("first screen shown after %.3f s\n",
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
      device.Quit();
    };
  return eng::sdl::RunWindow(device, window);
}

}  // namespace

int main(int argc, char** argv) {
  const auto started = std::chrono::steady_clock::now();
  CLI::App app{"Parvani: Ludo for two or four players"};
  app.footer(kScriptHelp);
  ClientOptions o;
  app.add_option("--profile", o.profile, "device profile: its own store and player (two clients on one machine)");
  app.add_option("--server", o.server, "HOST:PORT of a running parvani-server (its HTTP port); without it the services run inside this program");
  app.add_option("--script", o.script, "run the commands of FILE on the screens (offscreen unless --window), then exit");
  app.add_flag("--window", o.window, "with --script: show the run in a window (its `shot` reads the window's pixels)");
  app.add_option("--window-size", o.windowSize, "with --script --window: the window's size, WIDTHxHEIGHT (default 540x960)");
  app.add_option("--pace", o.pace, "with --script: game time runs at most this many times wall time (0: no limit; default 0, or 20 with --server)");
  app.add_flag("--autoplay", o.autoplay, "the local player's turns play themselves, and the finish window goes back to the menu");
  app.add_option("--log", o.log, "append the game's debug log to this file");
  app.add_option("--screenshot", o.screenshot, "render offscreen to this PNG file after --screenshot-after seconds, then exit");
  app.add_option("--screenshot-after", o.screenshotAfter, "seconds of play before the screenshot");
  app.add_flag("--start-time", o.startTime, "print the seconds from start to the first screen shown in the window, then quit");
  CLI11_PARSE(app, argc, argv);
  if (o.pace < 0) o.pace = o.server.empty() ? 0 : 20;

  eng::DeviceOptions opts;
  opts.name = o.profile;
  opts.seed = uint64_t(std::random_device{}()) << 32 | std::random_device{}();
  auto folder = eng::ProfileDataFolder(o.profile);
  // Pictures drawn at an earlier start are read back instead of drawn again.
  art::UseDiskCache(eng::ProfileCacheFolder(o.profile));
  opts.store = std::make_shared<eng::FileStore>(folder + "/store.json");
  eng::Device device(opts);
  eng::DeviceScope scope(device);
  MatchHooks::Of(device).persistentDataPath = folder;
  std::shared_ptr<std::ofstream> logFile;
  if (!o.log.empty()) {
    logFile = std::make_shared<std::ofstream>(o.log, std::ios::app);
    device.hooks.log = [logFile](const std::string& line) { *logFile << line << "\n" << std::flush; };
  }
  spdlog::set_level(spdlog::level::warn);

  Services services;
  if (int rc = ConnectServices(device, o, folder, services); rc != 0) return rc;
  // A desktop's share of a text (a room code) goes to the clipboard while there is a window.
  if (auto sheet = std::dynamic_pointer_cast<plat::DesktopShareSheet>(svc::DeviceServices(device).share))
    sheet->setClipboard([](const std::string& text) { return SDL_WasInit(SDL_INIT_VIDEO) && SDL_SetClipboardText(text.c_str()) == 0; });
  RegisterScenes(device, o.autoplay);
  device.LoadScene(login_scene::kSceneName);
  int rc = Run(device, o, started);
  // The game's objects and then the clients go before the services they talk to.
  device.LoadScene("Empty");
  for (auto& root : device.roots()) device.Destroy(root.get());
  device.Frame(0);
  client::Disconnect(device);
  if (services.embedded) services.embedded->stop();
  return rc;
}
