// The objects of the login road that outlive the login scene.
#include "accounts/StaticGameVariablesController.h"
#include "online/OnlineHub.h"
#include "scenes/rooms/rooms_windows.h"
#include "scenes/login/LoginSplash.h"
#include "scenes/widgets/widgets.h"
#include "social/SocialLogin.h"

namespace login_scene {

namespace {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// Stretch makes the object fill its parent area, so the sheet beneath it has the whole screen to
// sit in.
eng::GameObject* FullScreen(eng::Device& d, const std::string& name) {
  auto* go = d.CreateObject(name);
  go->transform().Stretch();
  return go;
}

void BuildSocialManager(eng::Device& d) {
  auto* root = FullScreen(d, "SocialLogin");
  auto* fb = root->AddComponent<SocialLogin>();
  auto w = widgets::MakeWindow(root, "SocialLoginSheet", "Social network", {920, 900});
  fb->loginSheet = w.root;
  Label(w.panel, "Hint", {0, 250}, {820, 110}, "Sign in with your social network account", 38, pal::kInk);
  fb->sheetAccount = widgets::Field(w.panel, "Account", "Account", {0, 120}, {760, 110}, false, 64);
  fb->sheetPassword = widgets::Field(w.panel, "Password", "Password", {0, -20}, {760, 110}, true, 128);
  fb->sheetError = Label(w.panel, "SignInError", {0, -130}, {820, 70}, "", 34, pal::kRed, true);
  fb->sheetError->SetActive(false);
  TextButton(w.panel, "SignInButton", {-200, -300}, {340, 120}, "Sign in", pal::kBlue, [fb] { fb->SignIn(); }, 46);
  TextButton(w.panel, "CancelSignInButton", {200, -300}, {340, 120}, "Cancel", pal::kRed, [fb] { fb->CancelSignIn(); }, 46);
}

}  // namespace

void BuildLongLived(eng::Device& d) {
  // The order matters: the social manager takes the hub when it wakes.
  if (!d.Find("StaticGameVariablesContainer")) StaticGameVariablesController::Create(d);
  if (!d.Find("OnlineHub")) d.CreateObject("OnlineHub")->AddComponent<OnlineHub>();
  if (!d.Find("ConnectionLost")) rooms_scene::BuildConnectionLost(d);
  if (!d.Find("ReconnectWindow")) rooms_scene::BuildReconnectWindow(d);
  if (!d.Find("SocialLogin")) BuildSocialManager(d);
}

}  // namespace login_scene
