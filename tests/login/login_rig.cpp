#include "tests/login/login_rig.h"

#include <cstdio>
#include <filesystem>

#include "match/StaticStrings.h"
#include "platform/backend/backend_client.h"
#include "platform/chat/chat_client.h"
#include "platform/client/service_wiring.h"
#include "platform/engine/input.h"
#include "platform/realtime/realtime_client.h"
#include "platform/script/ui_script.h"
#include "platform/sdl/presenter.h"
#include "platform/social/social_client.h"
#include "scenes/game/GameScene.h"
#include "scenes/login/LoginSplash.h"
#include "scenes/menu/MenuScene.h"
#include "services/services.h"

namespace logintest {

// A refused operation never reaches the inner core, so it changes nothing there. The set is read
// on each call, so a test can change it while the client runs.
nlohmann::json GatedCore::handle(const std::string& op, const nlohmann::json& body, const std::string& session) {
  if (failing.count(op)) return srv::errorBody("ServiceUnavailable", "refused by the test");
  return inner_.handle(op, body, session);
}

LoginRig::LoginRig() {
  srv::CoreSettings s;
  s.tokenSecret = "login-test-secret-0123456789abcdef";
  s.socialTokenSecret = "login-test-social-secret-0123456789";
  s.realtimeAppId = StaticStrings::RealtimeAppId();
  s.chatAppId = StaticStrings::ChatAppId();
  cores = std::make_unique<srv::ServiceCores>(s);
  backend = std::make_unique<GatedCore>(cores->backend);
  social = std::make_unique<GatedCore>(cores->social);
  rooms_ = std::make_unique<net::InProcessConnectionHost>(cores->rooms);
  chat_ = std::make_unique<net::InProcessConnectionHost>(cores->chat);
  silentHost_ = std::make_unique<net::InProcessConnectionHost>(silent_);
}

// Stops the device while the cores and hosts it is connected to still exist.
LoginRig::~LoginRig() { Stop(); }

void LoginRig::Start() {
  Stop();
  eng::DeviceOptions o;
  o.name = "client";
  // Each start gets its own seed, yet the same one in every run of a test: 7919, then 15838.
  o.seed = uint64_t(++starts_) * 7919;
  o.store = store;
  device_ = std::make_unique<eng::Device>(o);
  auto& d = *device_;
  auto& s = svc::DeviceServices(d);
  // The flag is read only here, so changing it does not affect a client that is already running.
  s.realtime = std::make_shared<plat::RealtimeClient>(d, (silentRealtime ? *silentHost_ : *rooms_).connect());
  s.chat = std::make_shared<plat::ChatClient>(d, chat_->connect());
  s.backend = std::make_shared<plat::BackendClient>(d, std::make_unique<net::InProcessRequestLink>(*backend));
  // Pictures are fetched from the core itself, past the gate, so `failing` does not stop them. The
  // lambda outlives this function and therefore copies the pointer.
  auto* pictures = &cores->social;
  auto socialClient = std::make_shared<plat::SocialClient>(
      d, std::make_unique<net::InProcessRequestLink>(*social),
      std::make_unique<net::InProcessFetchLink>([pictures](const std::string& url) { return pictures->picturePNG(url); }));
  s.social = socialClient;
  client::WireShareAndPictures(d, socialClient, {});
  eng::DeviceScope scope(d);
  login_scene::RegisterLoginScene(d);
  menu_scene::RegisterMenuScene(d);
  game_scene::RegisterGameScene(d);
  d.RegisterScene("Empty", [](eng::Device&) {});
  d.LoadScene(login_scene::kSceneName);
  d.Frame(1.f / 30);
}

void LoginRig::Stop() {
  // Makes a second Stop harmless; Start and the destructor both call it without asking whether a
  // device exists.
  if (!device_) return;
  {
    // The inner block ends the scope before the device is reset, so the scope never refers to a
    // destroyed device.
    eng::DeviceScope scope(*device_);
    device_->LoadScene("Empty");
    for (auto& root : device_->roots()) device_->Destroy(root.get());
    // Runs a frame without advancing time after the destroy calls and before the services are
    // disconnected.
    device_->Frame(0);
    client::Disconnect(*device_);
  }
  device_.reset();
}

// The condition is tested before the first frame, so one that already holds costs no time, and it
// is tested once more before giving up. The limit is on the real-time clock, so timeScale does not
// stretch it.
bool LoginRig::RunUntil(const std::function<bool()>& done, double seconds) {
  double end = device_->realTimeAsDouble() + seconds;
  while (!done()) {
    if (device_->realTimeAsDouble() >= end) return false;
    device_->Frame(1.f / 30);
  }
  return true;
}

bool LoginRig::InScene(const std::string& scene, double seconds) {
  // A scene counts once it ran a frame (its components started).
  bool ok = RunUntil([&] { return device_->activeScene() == scene; }, seconds);
  if (ok) device_->Frame(1.f / 30);
  // Asked again because the extra frame may itself have moved on to another scene.
  return ok && device_->activeScene() == scene;
}

bool LoginRig::Click(const std::string& label, double seconds) {
  eng::GameObject* target = nullptr;
  bool found = RunUntil(
      [&] {
        // Looked up anew each time, since a frame may replace the object. The hit test makes a
        // covered button wait until it is free, and no frame runs between the successful lookup
        // and the click.
        target = uiscript::FindPressable(*device_, label);
        return target && eng::HitTest(*device_, uiscript::CanvasCentre(*target)) == target;
      },
      seconds);
  if (!found) return false;
  eng::Click(*device_, uiscript::CanvasCentre(*target));
  device_->Frame(1.f / 30);
  return true;
}

void LoginRig::Type(const std::string& field, const std::string& text) {
  auto* f = uiscript::FindField(*device_, field);
  // A missing field fails the test and leaves only this function; the caller carries on. The macro
  // needs a function that returns void.
  ASSERT_TRUE(f) << field;
  eng::Focus(*device_, f);
  {
    eng::DeviceScope scope(*device_);
    f->setText("");
  }
  eng::TypeText(*device_, text);
  // Leaves no field focused, so later keys do not land here.
  eng::Focus(*device_, nullptr);
}

bool LoginRig::Shows(const std::string& text) { return uiscript::HasText(*device_, text); }

// A name with a slash is taken as a path. An object under an inactive parent is not visible, but
// one covered by another still is.
bool LoginRig::Visible(const std::string& objectName) {
  auto* go = objectName.find('/') != std::string::npos ? device_->FindPath(objectName) : device_->Find(objectName);
  return go && go->activeInHierarchy();
}

// A missing object and one without a text component both give an empty string, just like an empty
// label.
std::string LoginRig::Text(const std::string& objectName) {
  auto* go = device_->Find(objectName);
  auto* t = go ? go->GetComponent<eng::Text>() : nullptr;
  return t ? t->text : std::string();
}

}  // namespace logintest

namespace logintest {

bool LoginRig::Shot(const std::string& name) {
  auto dir = std::filesystem::path(PARVANI_BINARY_DIR) / "screens";
  std::filesystem::create_directories(dir);
  auto pic = eng::sdl::RenderFrameToPicture(*device_);
  if (!pic) return false;
  auto png = eng::EncodePNG(*pic);
  FILE* f = std::fopen((dir / (name + ".png")).c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
  // fclose stands first so that the file is closed even after a short write; its result counts
  // because buffered data may fail to be written only then.
  return std::fclose(f) == 0 && ok;
}

}  // namespace logintest
