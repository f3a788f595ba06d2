#include "social/SocialLogin.h"

#include <algorithm>
#include <cmath>

#include "accounts/StaticGameVariablesController.h"
#include "art/art.h"
#include "match/GameManager.h"
#include "online/OnlineHub.h"
#include "rooms/ConnectionLostController.h"
#include "services/fields.h"
#include "services/services.h"

namespace {

const std::string kLoggedType = "LoggedType";

std::shared_ptr<svc::ISocial> Social(eng::Device& d) { return svc::DeviceServices(d).social; }

template <class F>
auto Guarded(const std::shared_ptr<bool>& alive, F f) {
  return [alive = std::weak_ptr<bool>(alive), f = std::move(f)](auto&&... args) {
    auto a = alive.lock();
    if (a && *a) f(std::forward<decltype(args)>(args)...);
  };
}

}  // namespace

eng::PicturePtr SocialLogin::RoundAvatar(const eng::PicturePtr& in) { return art::RoundPicture(in); }

void SocialLogin::Awake() {
  eng::Log("Social login awake");
  auto& gm = GameManager::Instance();
  gm.refs.socialLogin = this;
  gameObject()->DontDestroyOnLoad();
  onlineHub = gm.refs.onlineHub;
  if (!onlineHub)
    if (auto* hub = device().Find("OnlineHub")) onlineHub = hub->GetComponent<OnlineHub>();
  if (onlineHub) onlineHub->showLoadingCanvas = Guarded(alive_, [this] { showLoadingCanvas(); });
  if (gm.local.logged) return;
  gm.local.logged = true;
  auto social = Social(device());
  if (!social) return InitCallback();
  if (social->IsInitialized()) {
    social->ActivateApp();
    initSession();
  } else {
    social->Init(Guarded(alive_, [this] { InitCallback(); }), Guarded(alive_, [this](bool shown) { OnHideGame(shown); }));
  }
}

void SocialLogin::Start() {
  eng::Log("Social login start");
  GameManager::Instance().refs.socialLogin = this;
  device().screenSleepAllowed = false;
}

void SocialLogin::OnDestroy() {
  *alive_ = false;
  auto& gm = GameManager::Instance();
  if (gm.refs.socialLogin == this) gm.refs.socialLogin = nullptr;
  if (device().timeScale == 0) device().timeScale = 1;
}

void SocialLogin::InitCallback() {
  auto social = Social(device());
  if (!social || !social->IsInitialized()) {
    eng::Log("Failed to start the social network client");
    if (signInWaiting_) {
      signInWaiting_ = false;
      AuthCallback(svc::SocialLoginResult{false, "the social network did not start", std::nullopt, "{}"});
    }
    // A stored guest login needs no social network.
    if (device().store().GetString(kLoggedType) == "Guest" && onlineHub) onlineHub->Login();
    return;
  }
  social->ActivateApp();
  initSession();
  if (signInWaiting_) {
    signInWaiting_ = false;
    logIn();
  }
}

void SocialLogin::OnHideGame(bool isGameShown) { device().timeScale = isGameShown ? 1.f : 0.f; }

eng::GameObject* SocialLogin::inLogin(eng::GameObject* go) const {
  return device().activeScene() == "LoginSplash" ? go : nullptr;
}

void SocialLogin::say(const std::string& text) {
  if (auto* s = inLogin(statusText)) {
    if (auto* t = s->GetComponent<eng::Text>()) t->text = text;
    s->SetActive(!text.empty());
  }
}

void SocialLogin::initSession() {
  eng::Log("Social login: session started");
  auto type = device().store().GetString(kLoggedType);
  auto& gm = GameManager::Instance();
  if (type == "Facebook") {
    auto social = Social(device());
    auto token = social ? social->CurrentAccessToken() : std::nullopt;
    if (!token) {
      // The network forgot the login (expired or logged out): the player chooses again.
      eng::Log("Social network login expired");
      device().store().DeleteKey(kLoggedType);
      device().store().Save();
      eng::SetActive(inLogin(splashCanvas), false);
      eng::SetActive(inLogin(loginCanvas), true);
      return;
    }
    gm.local.socialIdMy = token->userId;
    linking_ = false;
    queryProfile();
    LoggedIn = true;
  } else if (type == "Guest") {
    if (onlineHub) onlineHub->Login();
  }
}

void SocialLogin::FBLoginWithoutLink() {
  GameManager::Instance().local.LinkFbAccount = false;
  FBLogin();
}

void SocialLogin::StartLink() {
  GameManager::Instance().local.LinkFbAccount = true;
  FBLogin();
}

void SocialLogin::FBLogin() {
  if (LoggedIn) {
    // Logged in already in this run: the button plays instead.
    if (onlineHub) onlineHub->JoinRoomAndStartGame();
    return;
  }
  // A desktop has no network screens: the game asks for the account itself.
  say("");
  eng::SetActive(sheetError, false);
  if (sheetPassword) sheetPassword->setText("", false);
  eng::SetActive(loginSheet, true);
  gameObject()->SetAsLastSibling();
}

void SocialLogin::SignIn() {
  std::string account = sheetAccount ? sheetAccount->text() : std::string();
  account.erase(0, account.find_first_not_of(" \t"));
  account.erase(account.find_last_not_of(" \t") + 1);
  if (account.empty()) {
    if (sheetError) {
      if (auto* t = sheetError->GetComponent<eng::Text>()) t->text = "Enter your account";
      sheetError->SetActive(true);
    }
    return;
  }
  auto social = Social(device());
  if (!social) return AuthCallback(svc::SocialLoginResult{false, "no social network", std::nullopt, "{}"});
  social->SetLoginCredentials(account, sheetPassword ? sheetPassword->text() : std::string());
  eng::SetActive(loginSheet, false);
  setLoginButtonsInteractable(false);
  // The library may still be starting (its start goes over the network): the login follows it.
  if (!social->IsInitialized()) {
    signInWaiting_ = true;
    return;
  }
  logIn();
}

void SocialLogin::logIn() {
  auto social = Social(device());
  if (!social) return;
  social->LogInWithReadPermissions({"public_profile", "email"},
                                   Guarded(alive_, [this](const svc::SocialLoginResult& r) { AuthCallback(r); }));
}

void SocialLogin::CancelSignIn() {
  eng::SetActive(loginSheet, false);
  AuthCallback(svc::SocialLoginResult{true, {}, std::nullopt, R"({"cancelled":true})"});
}

void SocialLogin::GuestLogin() {
  if (LoggedIn) return;
  setLoginButtonsInteractable(false);
  showLoadingCanvas();
  if (onlineHub) onlineHub->Login();
}

void SocialLogin::IDLoginButtonPressed() {
  eng::SetActive(inLogin(loginCanvas), false);
  eng::SetActive(inLogin(idLoginDialog), true);
}

void SocialLogin::showRegisterDialog() {
  eng::SetActive(inLogin(idLoginDialog), false);
  eng::SetActive(inLogin(idRegisterDialog), true);
}

void SocialLogin::IDLogin() {
  if (!LoggedIn) FBLogin();
}

void SocialLogin::setLoginButtonsInteractable(bool on) {
  for (auto* go : {inLogin(socialLoginButton), inLogin(guestLoginButton)})
    if (go)
      if (auto* b = go->GetComponent<eng::Button>()) b->interactable = on;
}

void SocialLogin::AuthCallback(const svc::SocialLoginResult& result) {
  auto& gm = GameManager::Instance();
  if (result.accessToken) {
    gm.local.socialIdMy = result.accessToken->userId;
    for (auto& p : result.accessToken->permissions) eng::Log("Granted permission: " + p);
    if (!gm.local.LinkFbAccount) {
      device().store().SetString(kLoggedType, "Facebook");
      device().store().Save();
      showLoadingCanvas();
      initSession();
    } else {
      // The login type is stored only once the link went through.
      linking_ = true;
      queryProfile();
    }
    return;
  }
  setLoginButtonsInteractable(true);
  gm.local.LinkFbAccount = false;
  if (!result.cancelled && !result.error.empty()) {
    eng::Log("Social network login failed: " + result.error);
    if (sheetError) {
      if (auto* t = sheetError->GetComponent<eng::Text>()) t->text = "Sign in failed: " + result.error;
      sheetError->SetActive(true);
    }
    eng::SetActive(loginSheet, true);
    gameObject()->SetAsLastSibling();
    return;
  }
  eng::Log("User cancelled login");
  say("User cancelled login");
  if (onLinkDone && linking_) onLinkDone(false);
}

bool SocialLogin::current(uint64_t attempt) const {
  if (attempt != attempt_) return false;
  return linking_ || (onlineHub && onlineHub->OnRoad(roadOfAttempt_));
}

void SocialLogin::linkFailed(const std::string& line) {
  ++attempt_;
  CancelInvoke("LinkProfileLimit");
  eng::Log(line);
  GameManager::Instance().local.LinkFbAccount = false;
  if (auto* lost = GameManager::Instance().refs.connectionLost) lost->showDialog();
  if (onLinkDone) onLinkDone(false);
}

void SocialLogin::queryProfile() {
  auto social = Social(device());
  uint64_t a = ++attempt_;
  waiting_ = 2;
  if (!linking_ && onlineHub) {
    roadOfAttempt_ = onlineHub->BeginRoad();
    onlineHub->StepLimit("social profile");
  } else {
    Invoke("LinkProfileLimit", OnlineHub::kStepLimitSeconds, [this, a] {
      if (a == attempt_ && waiting_ > 0) linkFailed("Error linking facebook account: the social network did not answer");
    });
  }
  auto fail = [this](const std::string& line) {
    if (linking_) return linkFailed(line);
    if (onlineHub) onlineHub->RoadFailed(line);
  };
  if (!social) return fail("No social network on this device");
  auto& gm = GameManager::Instance();
  social->GraphQuery("me?fields=name", Guarded(alive_, [this, a, fail](const svc::GraphResult& r) {
    if (!current(a)) return;
    auto name = r.resultDictionary.find("name");
    if (!r.error.empty() || name == r.resultDictionary.end() || !name->is_string()) {
      // Without its answer the account would get an empty or stale name.
      return fail("Error retreiving name: " + r.error);
    }
    GameManager::Instance().local.nameMy = name->get<std::string>();
    eng::Log("My name " + GameManager::Instance().local.nameMy);
    profileDone(a);
  }));
  auto fallback = [this, a] {
    auto& g = GameManager::Instance();
    g.local.socialAvatar = StaticGameVariablesController::AvatarPicture(0);
    g.local.avatarMy = g.local.socialAvatar;
    profileDone(a);
  };
  social->GraphQuery("/me?fields=picture.width(200).height(200)", Guarded(alive_, [this, a, fallback, social](const svc::GraphResult& r) {
    if (!current(a)) return;
    if (!r.error.empty()) {
      eng::Log("Error retreiving image: " + r.error);
      return fallback();
    }
    auto raw = nlohmann::json::parse(r.rawResult, nullptr, false);
    auto data = msg::ObjectField(msg::ObjectField(raw, "picture"), "data");
    if (!msg::HasText(data, "url")) {
      eng::Log("Error retreiving image: the answer has no picture address");
      return fallback();
    }
    auto& g = GameManager::Instance();
    g.local.avatarMyUrl = msg::TextField(data, "url");
    eng::Log("My avatar " + g.local.avatarMyUrl);
    social->DownloadPicture(g.local.avatarMyUrl, Guarded(alive_, [this, a, fallback](eng::PicturePtr pic, const std::string& error) {
      if (!current(a)) return;
      if (!pic) {
        eng::Log("Error retreiving image: " + error);
        return fallback();
      }
      auto& g2 = GameManager::Instance();
      g2.local.avatarMy = g2.local.socialAvatar = RoundAvatar(pic);
      profileDone(a);
    }));
  }));
  (void)gm;
}

void SocialLogin::profileDone(uint64_t attempt) {
  if (!current(attempt) || --waiting_ > 0) return;
  if (linking_) {
    CancelInvoke("LinkProfileLimit");
    if (!onlineHub) return linkFailed("Error linking facebook account: no hub");
    onlineHub->LinkAccount(
        Guarded(alive_,
                [this](bool linked) {
                  GameManager::Instance().local.LinkFbAccount = false;
                  if (linked) {
                    LoggedIn = true;
                    // The guest account is the social account's now, reached by its login: a
                    // later "Play as Guest" on this device starts a new guest.
                    device().store().DeleteKey("unique_identifier");
                    device().store().Save();
                  }
                  if (onLinkDone) onLinkDone(linked);
                }),
        Guarded(alive_, [this] {
          if (onLinkTaken) onLinkTaken();
        }));
  } else if (onlineHub) {
    onlineHub->LoginWithSocialAccount();
  }
}

void SocialLogin::showLoadingCanvas() {
  eng::SetActive(inLogin(loginCanvas), false);
  eng::SetActive(inLogin(idLoginDialog), false);
  eng::SetActive(inLogin(idRegisterDialog), false);
  eng::SetActive(inLogin(forgetPasswordDialog), false);
  eng::SetActive(inLogin(splashCanvas), true);
}

void SocialLogin::destroy() { device().Destroy(gameObject()); }

void SocialLogin::getInvitableFriends(std::function<void(std::vector<invitable::Friend>)> done) {
  auto social = Social(eng::Device::current());
  if (!social) return;
  constexpr size_t kLimit = 5000;
  social->GraphQuery("/me/invitable_friends?limit=5000&fields=id,name,picture.width(100).height(100)",
                     [done](const svc::GraphResult& r) {
                       if (!r.error.empty()) {
                         eng::Log("Something went wrong. " + r.error + "  " + r.rawResult.substr(0, 500));
                         return;
                       }
                       size_t skipped = 0;
                       auto friends = invitable::Read(r.resultDictionary, kLimit, &skipped);
                       eng::Log("Friends Count: " + std::to_string(friends.size()));
                       if (skipped) eng::Log("Invitable friends left out: " + std::to_string(skipped));
                       if (done) done(std::move(friends));
                     });
}
