#include "scenes/login/LoginSplash.h"

#include "social/StartScriptController.h"
#include "match/GameManager.h"
#include "art/art.h"
#include "scenes/widgets/widgets.h"
#include "social/SocialLogin.h"

namespace login_scene {

namespace {

using eng::GameObject;
using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// The splash's progress ring turns while the road runs.
class ProgressRing : public eng::Component {
 public:
  // 240 degrees a second is a full turn in 1.5 seconds; unscaled time keeps that speed whatever
  // the game's time scale is.
  void Update() override { transform().rotation -= 240.f * device().unscaledDeltaTime(); }
};

// The game's name over a few of its pieces, shared by both screens.
void BuildTitle(GameObject* parent) {
  auto* title = Node(parent, "GameTitle", {0, 520}, {1000, 520});
  for (int i = 0; i < 4; ++i) {
    // The four dice stand at x = -330, -110, 110 and 330, centred on the title, showing 6, 5, 4
    // and 3 and tilted by -12 and 12 degrees in turn.
    float x = -330 + 220.f * float(i);
    auto* dice = Picture(title, "Dice" + std::to_string(i), {x, 170}, {150, 150}, art::DiceFace(6 - i));
    dice->transform().rotation = float(i % 2 ? 12 : -12);
  }
  Label(title, "Name", {0, -20}, {1000, 200}, "PARVANI", 170, pal::kGold, true);
  Label(title, "Tagline", {0, -160}, {1000, 70}, "Ludo for two or four players", 46, pal::kWhite);
}

// One login road: a wide button and the coins the road starts with beside it.
GameObject* LoginButton(GameObject* parent, const std::string& name, float y, const std::string& caption,
                        eng::Color colour, std::function<void()> onClick, const std::string& coinsName,
                        GameObject** coinsText) {
  // Button and plate share a row without touching: the button covers x from -445 to 155 and the
  // plate 170 to 460, inside the card's -500 to 500.
  auto* button = TextButton(parent, name, {-145, y}, {600, 150}, caption, colour, std::move(onClick), 54);
  auto* plate = Panel(parent, coinsName + "Plate", {315, y}, {290, 120}, pal::kBackground, 40);
  // Panel makes its image catch the pointer; the plate is for display only, so that is switched
  // off.
  plate->GetComponent<eng::Image>()->raycastTarget = false;
  *coinsText = widgets::CoinAmount(plate, coinsName, {20, 0}, "", 46);
  return button;
}

GameObject* SmallDialog(GameObject* canvas, const std::string& name, const std::string& title, const std::string& body,
                        widgets::Window* out) {
  // The caller gets the root to show or hide and, through out, the panel to put its buttons on;
  // out must not be null.
  auto w = widgets::MakeWindow(canvas, name, title, {900, 760});
  Label(w.panel, "Message", {0, 90}, {800, 300}, body, 40, pal::kInk);
  *out = w;
  return w.root;
}

}  // namespace

void RegisterLoginScene(eng::Device& device) { device.RegisterScene(kSceneName, BuildLoginScene); }

namespace {

// The objects of the login scene that its controllers are given.
struct LoginParts {
  // The pointers start null and are filled by the build functions. The struct lives only as long
  // as BuildLoginScene runs, so button callbacks copy the pointers they need instead of referring
  // to it.
  GameObject* login = nullptr;
  GameObject* fbButton = nullptr;
  GameObject* guestButton = nullptr;
  GameObject* fbCoins = nullptr;
  GameObject* guestCoins = nullptr;
  GameObject* status = nullptr;
  GameObject* splash = nullptr;
  GameObject* idLogin = nullptr;
  GameObject* idRegister = nullptr;
  GameObject* forgot = nullptr;
};

void buildBackground(GameObject* canvas) {
  auto* bg = Node(canvas, "Background", {0, 0}, {1080, 1920});
  bg->transform().Stretch();
  AddImage(bg, nullptr, pal::kBackground, true);
  // Made before the title so that it lies behind it; both are centred at y 520.
  Panel(canvas, "Glow", {0, 520}, {1040, 620}, pal::kBackgroundLight, 80)->GetComponent<eng::Image>()->raycastTarget = false;
  BuildTitle(canvas);
}

// The card with the three ways in: the social network, a guest account, an ID.
void buildLoginCard(GameObject* canvas, SocialLogin* fb, LoginParts& p) {
  p.login = Node(canvas, "LoginCanvas", {0, 0}, {1080, 1920});
  p.login->transform().Stretch();
  auto* card = Panel(p.login, "LoginPanel", {0, -380}, {1000, 760}, pal::kPanel, 50);
  Label(card, "Welcome", {0, 290}, {900, 80}, "Choose how to play", 50, pal::kWhite, true);
  p.fbButton = LoginButton(card, "FbLoginButton", 130, "Social Login", pal::kBlue,
                           [fb] { if (fb) fb->FBLoginWithoutLink(); }, "FbLoginCoinText", &p.fbCoins);
  p.guestButton = LoginButton(card, "GuestLoginButton", -60, "Play as Guest", pal::kGreen,
                              [fb] { if (fb) fb->GuestLogin(); }, "GuestLoginCoinText", &p.guestCoins);
  TextButton(card, "IDLoginButton", {0, -230}, {620, 110}, "Log in with ID", pal::kBackgroundLight,
             [fb] { if (fb) fb->IDLoginButtonPressed(); }, 42);
  p.status = Label(card, "LoginStatus", {0, -330}, {900, 60}, "", 36, pal::kGold, true);
  p.status->SetActive(false);
}

void buildSplash(GameObject* canvas, LoginParts& p) {
  // The splash has no ground of its own, so the background and title stay visible behind the ring.
  p.splash = Node(canvas, "SplashCanvas", {0, 0}, {1080, 1920});
  p.splash->transform().Stretch();
  auto* ring = Picture(p.splash, "ProgressRing", {0, -360}, {220, 220}, art::Ring(220, 22, pal::kGold));
  ring->GetComponent<eng::Image>()->fillMethod = eng::FillMethod::Radial360;
  // An arc of 0.7 * 360 = 252 degrees leaves a gap; a closed ring would not be seen turning.
  ring->GetComponent<eng::Image>()->fillAmount = 0.7f;
  ring->AddComponent<ProgressRing>();
  Label(p.splash, "Loading", {0, -560}, {900, 80}, "Logging in...", 50, pal::kWhite, true);
  p.splash->SetActive(false);
}

// ID login, register and forgotten password; each goes back to the login card.
void buildIdDialogs(GameObject* canvas, SocialLogin* fb, LoginParts& p) {
  widgets::Window idw, regw, forgotw;
  p.idLogin = SmallDialog(canvas, "IDLoginDialog", "Log in with ID",
                          "Use the ID and password of your social network account.", &idw);
  TextButton(idw.panel, "IDLoginContinue", {0, -90}, {600, 120}, "Continue", pal::kBlue, [fb] { if (fb) fb->IDLogin(); }, 46);
  TextButton(idw.panel, "RegisterButton", {-200, -250}, {340, 100}, "Register", pal::kGreen, [fb] { if (fb) fb->showRegisterDialog(); }, 38);
  p.idRegister = SmallDialog(canvas, "IDRegisterDialog", "Register",
                             "Create an account at your social network, then log in with its ID here.", &regw);
  p.forgot = SmallDialog(canvas, "ForgetPasswordDialog", "Forgotten password",
                         "Your social network can send you a new password.", &forgotw);
  auto backToLogin = [login = p.login](GameObject* dialog) {
    return [login, dialog] {
      dialog->SetActive(false);
      login->SetActive(true);
    };
  };
  TextButton(idw.panel, "ForgotPasswordButton", {200, -250}, {340, 100}, "Forgot?", pal::kBackgroundLight,
             [idLogin = p.idLogin, forgot = p.forgot] {
               idLogin->SetActive(false);
               forgot->SetActive(true);
             }, 38);
  // Inside the title band, at its right end.
  TextButton(idw.panel, "IDLoginClose", {368, 310}, {80, 80}, "X", pal::kRed, backToLogin(p.idLogin), 40);
  TextButton(regw.panel, "RegisterBack", {0, -230}, {400, 120}, "Back", pal::kBlue, backToLogin(p.idRegister), 46);
  TextButton(forgotw.panel, "ForgotBack", {0, -230}, {400, 120}, "Back", pal::kBlue, backToLogin(p.forgot), 46);
}

void wire(StartScriptController* start, SocialLogin* fb, const LoginParts& p) {
  start->splashCanvas = p.splash;
  start->LoginCanvas = p.login;
  start->fbLoginCoinText = p.fbCoins;
  start->guestLoginCoinText = p.guestCoins;
  if (!fb) return;
  fb->socialLoginButton = p.fbButton;
  fb->guestLoginButton = p.guestButton;
  fb->splashCanvas = p.splash;
  fb->loginCanvas = p.login;
  fb->idLoginDialog = p.idLogin;
  fb->idRegisterDialog = p.idRegister;
  fb->forgetPasswordDialog = p.forgot;
  fb->statusText = p.status;
}

}  // namespace

// Parts are made in drawing order: background and title, the login card, the splash, dialogs.
void BuildLoginScene(eng::Device& d) {
  BuildLongLived(d);
  auto* fb = GameManager::Instance().refs.socialLogin;
  if (!fb)
    if (auto* go = d.Find("SocialLogin")) fb = go->GetComponent<SocialLogin>();

  auto* canvas = d.CreateObject("Canvas");
  canvas->transform().Stretch();
  buildBackground(canvas);
  auto* start = canvas->AddComponent<StartScriptController>();
  LoginParts parts;
  buildLoginCard(canvas, fb, parts);
  buildSplash(canvas, parts);
  buildIdDialogs(canvas, fb, parts);
  wire(start, fb, parts);
}

}  // namespace login_scene
