// The profile editor: name field, the avatar grid (social picture first), Save.
#include "accounts/StaticGameVariablesController.h"
#include "art/art.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/EditProfileController.h"
#include "social/MainMenu.h"
#include "social/PlayerNameRule.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

namespace {

// Columns per row and the distance between cell centres; a 170 wide button leaves a gap of 20.
constexpr int kColumns = 4;
constexpr float kCell = 190;

// Makes one cell of the grid, counting slots from 0, left to right and then down. Subtracting half
// of (kColumns - 1) centres the row: slot 0 lands at (-285, 150), and slot 5, column 1 of the
// second row, at (-95, -40).
ProfilePictureController* AvatarButton(eng::GameObject* grid, int slot) {
  float x = (float(slot % kColumns) - (kColumns - 1) / 2.f) * kCell;
  float y = 150 - float(slot / kColumns) * kCell;
  auto* go = Node(grid, "Avatar", {x, y}, {170, 170});
  auto* ctl = go->AddComponent<ProfilePictureController>();
  ctl->frame = Node(go, "Frame", {0, 0}, {170, 170});
  AddImage(ctl->frame, art::Circle(170, {1, 1, 1, 1}), {1, 1, 1, 1}, true);
  ctl->picture = Node(go, "Picture", {0, 0}, {148, 148});
  // The picture starts empty; keeping its aspect stops one that is not square from being stretched
  // into the cell.
  AddImage(ctl->picture, nullptr)->preserveAspect = true;
  // The button gets no action here, so a cell does nothing when pressed until one is attached.
  AddButton(go, nullptr);
  return ctl;
}

}  // namespace

void BuildEditProfileWindow(Menu& menu) {
  auto w = widgets::MakeWindow(menu.canvas, "EditProfileWindow", "Edit profile", {960, 1300});
  auto* editor = w.root->AddComponent<EditProfileController>();
  editor->window = w.root;
  editor->PlayerNameMain = menu.script->playerName;
  editor->PlayerAvatarMain = menu.script->playerAvatar;
  Label(w.panel, "NameLabel", {0, 470}, {820, 60}, "Name", 38, pal::kInk, true, eng::TextAnchor::MiddleLeft);
  editor->changeName = widgets::Field(w.panel, "ProfileName", "Your name", {0, 380}, {820, 110}, false, int(names::kMaxNameLength));
  Label(w.panel, "AvatarLabel", {0, 280}, {820, 60}, "Avatar", 38, pal::kInk, true, eng::TextAnchor::MiddleLeft);
  editor->gridView = Node(w.panel, "AvatarGrid", {0, -20}, {820, 560});
  editor->buttonTemplate = AvatarButton;
  editor->errorText = Label(w.panel, "ProfileError", {0, -390}, {880, 60}, "", 34, pal::kRed, true);
  editor->errorText->SetActive(false);
  TextButton(w.panel, "SaveProfileButton", {-200, -520}, {340, 120}, "Save", pal::kGreen, [editor] { editor->Save(); }, 46);
  TextButton(w.panel, "CloseProfileButton", {200, -520}, {340, 120}, "Close", pal::kRed,
             [root = w.root] { root->SetActive(false); }, 46);
  menu.entries->Set(kEditProfileEntry, [root = w.root] { root->SetActive(true); });
}

}  // namespace menu_scene
