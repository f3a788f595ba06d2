// The "vs Computer" window: seats, rule variant, Play.
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/VsComputerController.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// Builds the window for a practice match against the computer and connects it to a
// VsComputerController on its root. The seat and rule buttons only report a choice to the
// controller, which holds pointers to them, and "Play" hands over to it as well. "Close" hides the
// root directly, and the menu entry set at the end shows it again.
void BuildVsComputerWindow(Menu& menu) {
  auto w = widgets::MakeWindow(menu.canvas, "VsComputerWindow", "vs Computer", {960, 1040});
  auto* vs = w.root->AddComponent<VsComputerController>();
  vs->window = w.root;
  Label(w.panel, "SeatsLabel", {0, 300}, {860, 60}, "Players", 40, pal::kInk, true);
  vs->twoSeats = TextButton(w.panel, "TwoSeatsButton", {-220, 200}, {400, 120}, "Two Players", pal::kBlue,
                            [vs] { vs->ChooseSeats(2); }, 42);
  vs->fourSeats = TextButton(w.panel, "FourSeatsButton", {220, 200}, {400, 120}, "Four Players", pal::kBlue,
                             [vs] { vs->ChooseSeats(4); }, 42);
  Label(w.panel, "ModeLabel", {0, 60}, {860, 60}, "Rules", 40, pal::kInk, true);
  const char* names[] = {"Classic", "Master", "Quick"};
  const float xs[] = {-290, 290, 0};  // shown Classic, Quick, Master from left to right
  // The index doubles as the MyGameMode value, so names, xs and the controller's modes list share
  // that order. Master is index 1 but sits at x = 290, on the far right.
  for (int m = 0; m < 3; ++m) {
    auto mode = MyGameMode(m);
    vs->modes.push_back(TextButton(w.panel, std::string(names[m]) + "Button", {xs[m], -50}, {270, 120}, names[m],
                                   pal::kGreen, [vs, mode] { vs->ChooseMode(mode); }, 42));
  }
  Label(w.panel, "NoBid", {0, -170}, {860, 60}, "Practice: no bid, no coins won or lost", 34, pal::kInk);
  TextButton(w.panel, "PlayVsComputerButton", {-200, -360}, {340, 130}, "Play", pal::kGold, [vs] { vs->Play(); }, 50);
  TextButton(w.panel, "CloseVsComputerButton", {200, -360}, {340, 130}, "Close", pal::kRed,
             [root = w.root] { root->SetActive(false); }, 46);
  // BuildTableSelectWindow sets a handler for this same entry, so look at both builders before
  // changing what the entry opens.
  menu.entries->Set(kVsComputerEntry, [root = w.root] { root->SetActive(true); });
}

}  // namespace menu_scene
