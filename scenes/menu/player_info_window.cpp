// The player information window: avatar, name and statistics with the win rate; "Edit" opens
// the profile editor.
#include "match/PlayerInfoController.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "scenes/widgets/player_info.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

void BuildPlayerInfoWindow(Menu& menu) {
  auto* host = Node(menu.canvas, "PlayerInfo", {0, 0}, {1080, 1920});
  host->transform().Stretch();
  auto* info = host->AddComponent<PlayerInfoController>();
  auto* entries = menu.entries;
  widgets::BuildPlayerInfo(host, info, nullptr, [entries] { entries->Open(kEditProfileEntry); });
  info->addFriendButton->SetActive(false);
  menu.entries->Set(kPlayerInfoEntry, [info] { info->ShowPlayerInfo(0); });
  // The editor closes the information behind it, so that Save comes back to the menu.
  info->editProfileButton->GetComponent<eng::Button>()->onClick.AddListener([info] { info->window->SetActive(false); });
}

}  // namespace menu_scene
