// The menu's small question windows: the rating prompt, the switch-user confirmation and the
// refused link.
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/MainMenu.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

namespace {

// Builds three small question windows that share one layout. Each builder fills a Question with
// object names and texts and passes it to Ask, which makes the window, adds the message and puts
// the yes button on the left and the no button on the right. The window's root goes back to the
// builder, which stores it on the menu's script. A yes answer runs the callback alone, and nothing
// here hides the window afterwards.
struct Question {
  const char* name;
  const char* title;
  const char* message;
  const char* yesName;
  const char* yes;
  const char* noName;
  const char* no;
};

// A window with a message and two answers; "no" closes it unless `onNo` says otherwise.
eng::GameObject* Ask(Menu& menu, const Question& q, std::function<void()> onYes, std::function<void()> onNo = {}) {
  auto w = widgets::MakeWindow(menu.canvas, q.name, q.title, {920, 760});
  Label(w.panel, "Message", {0, 90}, {820, 320}, q.message, 40, pal::kInk);
  TextButton(w.panel, q.yesName, {-200, -250}, {340, 120}, q.yes, pal::kGreen, std::move(onYes), 44);
  // The root is copied out of the local window struct so the default callback can capture the
  // pointer and still work after this function returns.
  auto root = w.root;
  // An empty std::function tests as false, so a caller that passes no onNo gets plain hiding. This
  // has to come before onNo is moved into the button below.
  if (!onNo) onNo = [root] { root->SetActive(false); };
  TextButton(w.panel, q.noName, {200, -250}, {340, 120}, q.no, pal::kRed, std::move(onNo), 44);
  return w.root;
}

}  // namespace

void BuildRateWindow(Menu& menu) {
  auto* script = menu.script;
  script->rateWindow = Ask(menu,
                           {"RateWindow", "Enjoying Parvani?", "Tell others what you think: rate the game in the store.",
                            "RateNowButton", "Rate now", "RateLaterButton", "Later"},
                           [script] { script->QuitApp(); });
}

void BuildSwitchUserWindow(Menu& menu) {
  auto* script = menu.script;
  script->switchUserWindow = Ask(menu,
                                 {"SwitchUserWindow", "Switch user?",
                                  "You leave this account on this device. A guest account comes back when you play as guest again.",
                                  "ConfirmSwitchUserButton", "Switch", "CancelSwitchUserButton", "Stay"},
                                 [script] { script->ConfirmSwitchUser(); });
}

void BuildLinkTakenWindow(Menu& menu) {
  auto* script = menu.script;
  // Passes its own no callback, so the default hiding is not installed and "Stay" runs only
  // CancelLinkTaken.
  script->linkTakenWindow = Ask(menu,
                                {"LinkTakenWindow", "Account in use",
                                 "This social account belongs to another player account. Log in to that account instead? "
                                 "Nothing is taken from either account.",
                                 "LoginToLinkedButton", "Log in", "KeepGuestButton", "Stay"},
                                [script] { script->LoginToLinkedAccount(); }, [script] { script->CancelLinkTaken(); });
}

}  // namespace menu_scene
