// The name dialog: a new name, checked by the name rule, stored when "Save" is pressed.
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/MainMenu.h"
#include "social/PlayerNameRule.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

void BuildNameDialog(Menu& menu) {
  auto* script = menu.script;
  auto w = widgets::MakeWindow(menu.canvas, "ChangeNameDialog", "Change name", {920, 700});
  script->changeDialog = w.root;
  Label(w.panel, "Hint", {0, 170}, {820, 70}, "1 to 16 characters", 36, pal::kInk);
  script->inputNewName = widgets::Field(w.panel, "NewName", "New name", {0, 60}, {760, 120}, false, int(names::kMaxNameLength));
  script->tooShortText = Label(w.panel, "TooShortText", {0, -60}, {840, 70}, "", 34, pal::kRed, true);
  script->tooShortText->SetActive(false);
  TextButton(w.panel, "SaveNameButton", {-200, -220}, {340, 120}, "Save", pal::kGreen, [script] { script->changeUserName(); }, 46);
  TextButton(w.panel, "CancelNameButton", {200, -220}, {340, 120}, "Cancel", pal::kRed,
             [root = w.root] { root->SetActive(false); }, 46);
}

}  // namespace menu_scene
