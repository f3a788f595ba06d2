// The settings window: sounds, vibrations, notifications, friend requests and private-room
// invitations.
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/SettingsWindowController.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// The controller is given the five toggles and owns what they mean; no listener is attached here.
// The rows step down by 135, from 320 to -220, so a sixth would fall at -355 and run into the
// Close button, whose top edge is at -360.
void BuildSettingsWindow(Menu& menu) {
  auto w = widgets::MakeWindow(menu.canvas, "SettingsWindow", "Settings", {940, 1120});
  auto* settings = w.root->AddComponent<SettingsWindowController>();
  const float width = 820;
  settings->Sounds = widgets::ToggleRow(w.panel, "Sounds", "Sounds", {0, 320}, width);
  settings->Vibrations = widgets::ToggleRow(w.panel, "Vibrations", "Vibrations", {0, 185}, width);
  settings->Notifications = widgets::ToggleRow(w.panel, "Notifications", "Notifications", {0, 50}, width);
  settings->FriendsRequests = widgets::ToggleRow(w.panel, "FriendsRequests", "Friend requests", {0, -85}, width);
  settings->PrivateRoomRequests = widgets::ToggleRow(w.panel, "PrivateRoomRequests", "Room invitations", {0, -220}, width);
  // Close only hides the window; no saving or undoing hangs on this button.
  TextButton(w.panel, "CloseSettingsButton", {0, -420}, {400, 120}, "Close", pal::kRed,
             [root = w.root] { root->SetActive(false); }, 46);
  menu.entries->Set(kSettingsEntry, [root = w.root] { root->SetActive(true); });
}

}  // namespace menu_scene
