// The table buttons and the entries to friends, shop and wheel. The table buttons' entries are
// set by the room windows (room_windows.cpp).
#include "art/art.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/InitMenuScript.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

void BuildTables(Menu& menu) {
  auto* tables = Node(menu.canvas, "TablesCanvas", {0, 90}, {1040, 640});
  menu.script->tablesCanvas = tables;
  const eng::Vector2 size{490, 290};
  EntryButton(menu, tables, kTwoPlayersEntry, {-257, 160}, size, "2 Players", pal::kGreen, art::DiceFace(2), 52);
  menu.script->FourPlayerMenuButton =
      EntryButton(menu, tables, kFourPlayersEntry, {257, 160}, size, "4 Players", pal::kBlue, art::DiceFace(4), 52);
  EntryButton(menu, tables, kPrivateRoomEntry, {-257, -160}, size, "Private Room", pal::kRed, art::Lock(), 52);
  EntryButton(menu, tables, kVsComputerEntry, {257, -160}, size, "vs Computer", eng::Color::RGB(0x8a52c7),
              art::BotAvatar(), 52);

  auto* more = Node(menu.canvas, "Entries", {0, -420}, {1040, 240});
  const eng::Vector2 small{320, 220};
  EntryButton(menu, more, kFriendsEntry, {-350, 0}, small, "Friends", pal::kBackgroundLight, art::Icon(art::IconKind::Friends), 44);
  EntryButton(menu, more, kShopEntry, {0, 0}, small, "Shop", pal::kBackgroundLight, art::Icon(art::IconKind::Shop), 44);
  EntryButton(menu, more, kWheelEntry, {350, 0}, small, "Wheel", pal::kBackgroundLight, art::Icon(art::IconKind::Gift), 44);
}

}  // namespace menu_scene
