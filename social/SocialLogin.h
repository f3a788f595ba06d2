// The social network manager of the login scene (it lives across scenes): starts the social
// network library, logs the player in through the in-game sign-in sheet, reads the player's
// name and picture, and hands over to the hub's backend road (login or link).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "services/engine.h"
#include "services/social.h"
#include "social/InvitableFriends.h"

class OnlineHub;

class SocialLogin : public eng::Component {
 public:
  eng::GameObject* socialLoginButton = nullptr;
  eng::GameObject* guestLoginButton = nullptr;
  eng::GameObject* splashCanvas = nullptr;
  eng::GameObject* loginCanvas = nullptr;
  eng::GameObject* idLoginDialog = nullptr;
  eng::GameObject* idRegisterDialog = nullptr;
  eng::GameObject* forgetPasswordDialog = nullptr;
  // The sign-in sheet that stands in for the network's own screens: account and password
  // fields, its error text.
  eng::GameObject* loginSheet = nullptr;
  eng::InputField* sheetAccount = nullptr;
  eng::InputField* sheetPassword = nullptr;
  eng::GameObject* sheetError = nullptr;
  eng::GameObject* statusText = nullptr;  // the login screen's line under the buttons
  OnlineHub* onlineHub = nullptr;
  bool LoggedIn = false;
  // The menu learns here that a link was refused because another player has that account.
  std::function<void()> onLinkTaken;
  std::function<void(bool linked)> onLinkDone;

  void Awake() override;
  void Start() override;
  void OnDestroy() override;

  void InitCallback();
  void OnHideGame(bool isGameShown);
  void initSession();
  void FBLoginWithoutLink();
  void StartLink();
  void FBLogin();
  void GuestLogin();
  void IDLoginButtonPressed();
  void showRegisterDialog();
  void IDLogin();
  void AuthCallback(const svc::SocialLoginResult& result);
  void showLoadingCanvas();
  void destroy();

  // A network's picture as the game shows every avatar: a disc, transparent around it.
  static eng::PicturePtr RoundAvatar(const eng::PicturePtr& in);

  // The social network's friends who do not play yet, in the answer's order, to `done`; a failed
  // query is logged and gives nothing.
  static void getInvitableFriends(std::function<void(std::vector<invitable::Friend>)> done);

  // The sheet's buttons.
  void SignIn();
  void CancelSignIn();

 private:
  void setLoginButtonsInteractable(bool on);
  // Name and picture, both awaited; then the backend login or the link.
  void queryProfile();
  void profileDone(uint64_t attempt);
  bool current(uint64_t attempt) const;
  // A login-scene object, or nothing once another scene is loaded.
  eng::GameObject* inLogin(eng::GameObject* go) const;
  void say(const std::string& text);
  void linkFailed(const std::string& line);

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  void logIn();
  bool signInWaiting_ = false;  // "Sign in" came before the library had started
  uint64_t attempt_ = 0;
  uint64_t roadOfAttempt_ = 0;  // the hub's road the attempt belongs to (login only)
  int waiting_ = 0;
  bool linking_ = false;
};
