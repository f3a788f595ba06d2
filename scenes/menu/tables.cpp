// The menu's buttons ("MenuButtons", hidden while the table screen is shown): the kinds of match,
// the table screen and the entries to friends, shop and wheel. The kinds' entries are set by the
// room windows (room_windows.cpp), "Tables" and "vs Computer" by the table screen
// (table_select_window.cpp).
#include "art/art.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/MainMenu.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

void BuildTables(Menu& menu) {
  auto* buttons = Node(menu.canvas, "MenuButtons", {0, 90}, {1040, 640});
  menu.script->menuCanvas = buttons;
  const eng::Vector2 size{490, 260};
  EntryButton(menu, buttons, kTwoPlayersEntry, {-257, 175}, size, "2 Players", pal::kGreen, art::DiceFace(2), 52);
  menu.script->FourPlayerMenuButton =
      EntryButton(menu, buttons, kFourPlayersEntry, {257, 175}, size, "4 Players", pal::kBlue, art::DiceFace(4), 52);
  EntryButton(menu, buttons, kPrivateRoomEntry, {-257, -105}, size, "Private Room", pal::kRed, art::Lock(), 52);
  EntryButton(menu, buttons, kVsComputerEntry, {257, -105}, size, "vs Computer", eng::Color::RGB(0x8a52c7),
              art::BotAvatar(), 52);
  auto* tables = EntryButton(menu, buttons, kTablesEntry, {0, -330}, {1004, 120}, "Tables", pal::kGold, nullptr, 50);
  Picture(tables, "Icon", {-150, 0}, {80, 80}, art::Icon(art::IconKind::Coin));

  auto* more = Node(buttons, "Entries", {0, -545}, {1040, 240});
  const eng::Vector2 small{320, 220};
  EntryButton(menu, more, kFriendsEntry, {-350, 0}, small, "Friends", pal::kBackgroundLight, art::Icon(art::IconKind::Friends), 44);
  EntryButton(menu, more, kShopEntry, {0, 0}, small, "Shop", pal::kBackgroundLight, art::Icon(art::IconKind::Shop), 44);
  EntryButton(menu, more, kWheelEntry, {350, 0}, small, "Wheel", pal::kBackgroundLight, art::Icon(art::IconKind::Gift), 44);
}

}  // namespace menu_scene
