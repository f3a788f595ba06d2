// The friends window: the backend friends with name, avatar, status, "Invite" and "Remove",
// the removal confirmation and "Close".
#include "art/art.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/FacebookFriendsMenu.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

void BuildFriendsWindow(Menu& menu) {
  auto w = widgets::MakeWindow(menu.canvas, "FriendsWindow", "Friends", {960, 1500});
  auto* friends = menu.canvas->AddComponent<FacebookFriendsMenu>();
  friends->friendsMenu = w.root;
  friends->list = Node(w.panel, "List", {0, -60}, {900, 1000});
  friends->friendTemplate2 = [](eng::GameObject* list, size_t i) {
    auto* row = Panel(list, "Friend" + std::to_string(i), {0, 420 - float(i) * 150}, {880, 136}, pal::kBackgroundLight, 24);
    auto* avatar = Node(row, "Avatar", {-370, 0}, {110, 110});
    Picture(avatar, "FriendAvatar", {0, 0}, {110, 110}, art::Icon(art::IconKind::Friends));
    Label(row, "FriendName", {-120, 22}, {360, 60}, "", 38, pal::kWhite, true, eng::TextAnchor::MiddleLeft);
    Picture(row, "StatusIndicator", {-285, -30}, {24, 24}, nullptr);
    Label(row, "Status", {-120, -30}, {360, 50}, "Offline", 30, pal::kWhite, false, eng::TextAnchor::MiddleLeft);
    TextButton(row, "InviteFriendButton", {180, 0}, {200, 96}, "Invite", pal::kGreen, [] {}, 34);
    TextButton(row, "DeleteFriend", {365, 0}, {150, 96}, "Remove", pal::kRed, [] {}, 30);
    return row;
  };
  friends->filterInputField = widgets::Field(w.panel, "Filter", "Search by name", {0, 520}, {860, 90});
  friends->filterInputField->onValueChanged.AddListener([friends](const std::string&) { friends->FilterFriends(); });
  auto* root = w.root;
  TextButton(w.panel, "Close", {0, -650}, {320, 110}, "Close", pal::kBlue, [friends] { friends->hideFriends(); });
  auto c = widgets::MakeWindow(menu.canvas, "RemoveFriendWindow", "Remove friend", {900, 620});
  friends->confirmDialog = c.root;
  friends->confirmDialogText = Label(c.panel, "Text", {0, 60}, {820, 200}, "", 40, pal::kInk);
  friends->confirmDialogButton = TextButton(c.panel, "Remove", {-190, -200}, {320, 110}, "Remove", pal::kRed, [] {});
  auto* confirm = c.root;
  TextButton(c.panel, "Close", {190, -200}, {320, 110}, "Close", pal::kBlue, [confirm] { confirm->SetActive(false); });
  (void)root;
  menu.entries->Set(kFriendsEntry, [friends] { friends->GetPlayfabFriends(); });
}

}  // namespace menu_scene
