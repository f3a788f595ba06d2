/*
 * Fills both coin labels, then shows one canvas and hides the other, depending on whether the
 * LoggedType key exists; its value is not read.
 */
#include "social/StartScriptController.h"

#include "match/StaticStrings.h"

namespace {

// A null object or one without a Text component is skipped.
void SetText(eng::GameObject* go, const std::string& text) {
  if (go)
    if (auto* t = go->GetComponent<eng::Text>()) t->text = text;
}

}  // namespace

void StartScriptController::Start() {
  SetText(fbLoginCoinText, std::to_string(StaticStrings::initCoinsCountFacebook));
  SetText(guestLoginCoinText, std::to_string(StaticStrings::initCoinsCountGuest));
  eng::Log("START SCRIPT");
  bool stored = device().store().HasKey("LoggedType");
  if (splashCanvas) splashCanvas->SetActive(stored);
  if (LoginCanvas) LoginCanvas->SetActive(!stored);
}

void StartScriptController::HideAllElements() {
  if (menuCanvas) menuCanvas->SetActive(true);
}
