// The menu's "How to play": the rules window.
#include "scenes/game/ui.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/rules_window.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

void BuildRulesEntry(Menu& menu) {
  widgets::BuildRulesWindow(menu.canvas);
  auto* canvas = menu.canvas;
  // Between the menu's entries and its bottom bar.
  TextButton(canvas, "RulesButton", {0, -650}, {520, 96}, "How to play", pal::kBackgroundLight,
             [canvas] { widgets::ShowRules(canvas, 0); }, 40);
}

}  // namespace menu_scene
