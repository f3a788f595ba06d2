// The menu's private-room invitation: the sender's line, the bid, "Accept" and "Reject".
#include "art/art.h"
#include "scenes/game/ui.h"
#include "scenes/rooms/rooms_windows.h"
#include "scenes/rooms/window_parts.h"
#include "scenes/widgets/widgets.h"
#include "social/RoomInvitationDialog.h"

namespace rooms_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

RoomInvitationDialog* BuildInvitationDialog(eng::GameObject* canvas) {
  // The holder stays active so that the dialog registers itself; the veil shows the invitation.
  auto* holder = Node(canvas, "Invitation", {0, 0}, {1080, 1920});
  holder->transform().Stretch();
  auto* dialog = holder->AddComponent<RoomInvitationDialog>();
  auto* veil = parts::Dimmer(holder, "InvitationDialog");
  auto* panel = Panel(veil, "Panel", {0, 0}, {900, 620}, pal::kWindow, 44);
  Picture(panel, "Icon", {0, 200}, {110, 110}, art::Icon(art::IconKind::Friends));
  dialog->text = Label(panel, "Text", {0, 60}, {820, 130}, "", 42, pal::kInk, true);
  dialog->payoutCoinsText = widgets::CoinAmount(panel, "Bid", {0, -60}, "", 50);
  dialog->acceptButton = TextButton(panel, "Accept", {-200, -210}, {330, 110}, "Accept", pal::kGreen,
                                    [dialog] { dialog->hideDialog("accepted"); });
  dialog->rejectButton = TextButton(panel, "Reject", {200, -210}, {330, 110}, "Reject", pal::kRed,
                                    [dialog] { dialog->hideDialog("rejected"); });
  dialog->window = veil;
  veil->SetActive(false);
  return dialog;
}

}  // namespace rooms_scene
