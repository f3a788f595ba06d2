// Layouts of the online-room windows, in the style of the match screen: the configuration
// window, the waiting screen "MatchPlayers", the not-enough-coins dialog, and the persistent
// connection-lost dialog and reconnect window. Each fills its components' fields as an editor
// layout would and returns the main component.
#pragma once

#include "services/engine.h"

class WaitingScreen;
class MatchConfigWindow;
class ConnectionLostController;
class ReconnectWindowController;
class RoomInvitationDialog;

namespace rooms_scene {

// Under the menu's canvas; hidden until a table button shows it.
MatchConfigWindow* BuildGameConfiguration(eng::GameObject* canvas);
// Under the menu's canvas; its holder stays active, the screen itself is hidden until a search.
WaitingScreen* BuildMatchPlayers(eng::GameObject* canvas);
// Under the menu's canvas, hidden; registered as GameManager.dialog.
eng::GameObject* BuildNotEnoughCoins(eng::GameObject* canvas);
// Under the menu's canvas: the private-room invitation, hidden until one comes.
RoomInvitationDialog* BuildInvitationDialog(eng::GameObject* canvas);
// Persistent roots, made once by the login scene.
ConnectionLostController* BuildConnectionLost(eng::Device& device);
ReconnectWindowController* BuildReconnectWindow(eng::Device& device);

// The three windows of the menu in one go, in drawing order.
void BuildRoomWindows(eng::GameObject* canvas);

}  // namespace rooms_scene
