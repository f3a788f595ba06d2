#include "scenes/menu/MenuScene.h"

#include "art/art.h"
#include "scenes/widgets/widgets.h"
#include "social/MainMenu.h"

namespace menu_scene {

namespace {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// The menu's parts, bottom to top. Windows of other screens go at the end of this list.
constexpr WindowBuilder kBuilders[] = {
    BuildTopBar,           BuildTables,         BuildBottomBar,        BuildNameDialog,
    BuildPlayerInfoWindow, BuildEditProfileWindow, BuildSettingsWindow, BuildTableSelectWindow,
    BuildRateWindow,       BuildSwitchUserWindow,  BuildLinkTakenWindow, BuildRoomWindows,
    BuildEconomyWindows,   BuildFriendsWindow,     BuildRulesEntry,       BuildHistoryWindows,
};

}  // namespace

// Meant to run once per menu: the fade multiplies the present alpha, so a second run would take an
// opaque image from 0.45 to about 0.2. It also never restores a button, so an entry set afterwards
// stays unreachable from it.
void MenuEntries::GreyOutUnset() {
  for (auto& [button, entry] : buttons_) {
    if (Has(entry)) continue;
    button->interactable = false;
    for (auto* img : button->gameObject()->GetComponentsInChildren<eng::Image>()) img->color.a *= 0.45f;
    for (auto* t : button->gameObject()->GetComponentsInChildren<eng::Text>()) t->color.a *= 0.6f;
  }
}

eng::GameObject* EntryButton(Menu& menu, eng::GameObject* parent, const char* entry, eng::Vector2 pos, eng::Vector2 size,
                             const std::string& caption, eng::Color fill, eng::PicturePtr icon, int fontSize) {
  auto* entries = menu.entries;
  // The name is copied into a string that the press handler owns; it is also the object's name and
  // the key in the entry table.
  std::string name = entry;
  auto* go = TextButton(parent, name, pos, size, caption, fill, [entries, name] { entries->Open(name); }, fontSize);
  if (icon) {
    // The smaller of the two limits keeps the icon clear of the caption and the sides. For a 320 x
    // 160 button that is min(88, 128) = 88, with the icon 25.6 above the centre and a caption 56
    // high, 48 below it.
    float side = std::min(size.y * 0.55f, size.x * 0.4f);
    Picture(go, "Icon", {0, size.y * 0.16f}, {side, side}, icon);
    auto* label = go->Find("Text");
    label->transform().anchoredPosition = {0, -size.y * 0.3f};
    label->transform().sizeDelta = {size.x - 20, size.y * 0.35f};
  }
  entries->Track(go->GetComponent<eng::Button>(), name);
  return go;
}

void RegisterMenuScene(eng::Device& device) { device.RegisterScene(kSceneName, BuildMenuScene); }

void BuildMenuScene(eng::Device& device) {
  auto* canvas = device.CreateObject("MenuCanvas");
  canvas->transform().Stretch();
  auto* bg = Node(canvas, "Background", {0, 0}, {1080, 1920});
  bg->transform().Stretch();
  AddImage(bg, nullptr, pal::kBackground, true);
  Menu menu{device, canvas, canvas->AddComponent<MainMenu>(), canvas->AddComponent<MenuEntries>()};
  for (auto build : kBuilders) build(menu);
  menu.entries->GreyOutUnset();
}

}  // namespace menu_scene
