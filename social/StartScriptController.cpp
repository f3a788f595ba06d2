#include "social/StartScriptController.h"

#include "accounts/CoinsText.h"
#include "match/StaticStrings.h"

namespace {

// A null object or one without a Text component is skipped.
void SetText(eng::GameObject* go, const std::string& text) {
  if (go)
    if (auto* t = go->GetComponent<eng::Text>()) t->text = text;
}

}  // namespace

void StartScriptController::Start() {
  SetText(fbLoginCoinText, accounts::CoinsText(StaticStrings::initCoinsCountFacebook));
  SetText(guestLoginCoinText, accounts::CoinsText(StaticStrings::initCoinsCountGuest));
  eng::Log("START SCRIPT");
  bool stored = device().store().HasKey("LoggedType");
  if (splashCanvas) splashCanvas->SetActive(stored);
  if (LoginCanvas) LoginCanvas->SetActive(!stored);
}

void StartScriptController::HideAllElements() {
  if (menuCanvas) menuCanvas->SetActive(true);
}
