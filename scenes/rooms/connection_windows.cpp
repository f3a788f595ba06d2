// The connection-lost dialog and the reconnect window: persistent roots over every scene.
#include "rooms/ConnectionLostController.h"
#include "rooms/ReconnectWindowController.h"
#include "scenes/game/ui.h"
#include "scenes/rooms/rooms_windows.h"
#include "scenes/rooms/window_parts.h"

namespace rooms_scene {

namespace {
using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// Builds two overlays that survive scene changes, and gathers the canvas-bound room windows in one
// call. Each overlay has a persistent root that carries the controller and stays active, with a
// dimmed child that holds everything visible. The controller gets a pointer to that child, which
// starts hidden, so showing and hiding never touch the object the controller lives on.
eng::GameObject* Root(eng::Device& device, const std::string& name) {
  auto* root = device.CreateObject(name);
  root->transform().Stretch();
  root->DontDestroyOnLoad();
  return root;
}
}  // namespace

ConnectionLostController* BuildConnectionLost(eng::Device& device) {
  auto* root = Root(device, "ConnectionLost");
  auto* lost = root->AddComponent<ConnectionLostController>();
  auto* dialog = parts::Dimmer(root, "Dialog");
  auto* panel = Panel(dialog, "Panel", {0, 0}, {880, 700}, pal::kWindow, 44);
  Label(panel, "Title", {0, 240}, {800, 90}, "Connection lost", 56, pal::kInk, true);
  // Kept apart from the general text so the controller can show or hide this line by itself.
  lost->noInternet = Label(panel, "NoInternet", {0, 130}, {800, 70}, "No internet connection", 38, pal::kRed, true);
  Label(panel, "Text", {0, 30}, {800, 110}, "Trying again in a few seconds...", 36, pal::kInk);
  TextButton(panel, "Retry", {-200, -220}, {320, 120}, "Retry", pal::kGreen, [lost] { lost->retryConnection(); }, 46);
  TextButton(panel, "Quit", {200, -220}, {320, 120}, "Quit", pal::kRed, [lost] { lost->closeApp(); }, 46);
  // The controller's canvas is the dimmed child, not the root; switching off the root would
  // deactivate the controller with it.
  lost->canvas = dialog;
  dialog->SetActive(false);
  return lost;
}

ReconnectWindowController* BuildReconnectWindow(eng::Device& device) {
  auto* root = Root(device, "ReconnectWindow");
  auto* reconnect = root->AddComponent<ReconnectWindowController>();
  auto* window = parts::Dimmer(root, "Window");
  auto* panel = Panel(window, "Panel", {0, 0}, {760, 300}, pal::kPanel, 44);
  Label(panel, "Text", {0, 0}, {700, 100}, "Reconnecting...", 52, pal::kWhite, true);
  reconnect->window = window;
  window->SetActive(false);
  return reconnect;
}

// These windows belong to the given canvas, unlike the persistent roots above. The configuration
// controller and the coins dialog returned here are dropped, so they must be reached by other
// ways.
void BuildRoomWindows(eng::GameObject* canvas) {
  BuildGameConfiguration(canvas);
  BuildMatchPlayers(canvas);
  BuildNotEnoughCoins(canvas);
  BuildInvitationDialog(canvas);
}

}  // namespace rooms_scene
