// The bottom bar: settings, rating and switching user.
#include "art/art.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/MainMenu.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// Only Settings goes through the entry table; rating and switching user call the menu script
// directly and so are not touched by the greying out. Three buttons 320 wide at a step of 345
// leave gaps of 25 and fit the 1050 bar with 20 to spare at each end.
void BuildBottomBar(Menu& menu) {
  auto* script = menu.script;
  auto* bar = Anchored(menu.canvas, "BottomBar", {0.5f, 0}, {0, 130}, {1050, 200});
  AddImage(bar, art::RoundedRect(1050, 200, 50, pal::kPanel), {1, 1, 1, 1}, true);
  const eng::Vector2 size{320, 160};
  EntryButton(menu, bar, kSettingsEntry, {-345, 0}, size, "Settings", pal::kBackgroundLight, art::Icon(art::IconKind::Settings), 36);
  // The rate window is read at press time because its builder comes later in the list; here the
  // pointer is not set yet.
  auto* rate = TextButton(bar, "RateButton", {0, 0}, size, "Rate us", pal::kBackgroundLight,
                          [script] { if (script->rateWindow) script->rateWindow->SetActive(true); }, 36);
  auto* sw = TextButton(bar, "SwitchUserButton", {345, 0}, size, "Switch user", pal::kBackgroundLight,
                        [script] { script->switchUser(); }, 36);
  // Icons above the captions, as the entry buttons have them.
  for (auto [button, icon] : {std::pair{rate, art::IconKind::Star}, std::pair{sw, art::IconKind::Exit}}) {
    // These figures repeat by hand what EntryButton derives for a 320 x 160 button, so a change of
    // `size` or of its ratios has to be carried over here.
    Picture(button, "Icon", {0, 26}, {88, 88}, art::Icon(icon));
    auto* label = button->Find("Text");
    label->transform().anchoredPosition = {0, -48};
    label->transform().sizeDelta = {size.x - 20, 56};
  }
}

}  // namespace menu_scene
