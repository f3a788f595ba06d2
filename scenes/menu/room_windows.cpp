// The online-room windows in the menu: the table buttons open the configuration window of their
// kind; the waiting screen and the not-enough-coins dialog come over it.
#include "rooms/MatchConfigWindow.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/rooms/rooms_windows.h"
#include "social/MainMenu.h"

namespace menu_scene {

void BuildRoomWindows(Menu& menu) {
  auto* config = rooms_scene::BuildGameConfiguration(menu.canvas);
  rooms_scene::BuildMatchPlayers(menu.canvas);
  menu.script->dialog = rooms_scene::BuildNotEnoughCoins(menu.canvas);
  rooms_scene::BuildInvitationDialog(menu.canvas);
  auto open = [config](int kind) { return [config, kind] { config->ShowGameConfiguration(kind); }; };
  menu.entries->Set(kTwoPlayersEntry, open(0));
  menu.entries->Set(kFourPlayersEntry, open(1));
  menu.entries->Set(kPrivateRoomEntry, open(2));
}

}  // namespace menu_scene
