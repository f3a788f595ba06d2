// The friends window: the backend friends with name, avatar, status, "Invite" and "Remove", a
// social network player's invitable friends with "Invite" and the reward it earns, the filter,
// pages of six, the removal confirmation and "Close".
#include "art/art.h"
#include "economy/InviteRewardTextScript.h"
#include "match/StaticStrings.h"
#include "rooms/WaitingScreen.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/FriendsMenu.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

namespace {

// Also passed to the friends component, so paging and the row positions below agree on six.
constexpr size_t kRowsPerPage = 6;
// Centre of the first row and the step down to the next. Rows are 128 high, so a step of 140
// leaves a gap of 12, and the sixth row sits at 460 - 5 * 140 = -240.
constexpr float kFirstRow = 460, kRowStep = 140;

// The row both kinds of entry share: its panel, the avatar and the name.
eng::GameObject* Row(eng::GameObject* list, const std::string& name) {
  auto* row = Panel(list, name, {0, kFirstRow}, {880, 128}, pal::kBackgroundLight, 24);
  auto* avatar = Node(row, "Avatar", {-370, 0}, {106, 106});
  Picture(avatar, "FriendAvatar", {0, 0}, {106, 106}, art::Icon(art::IconKind::Friends));
  FitOneLine(Label(row, "FriendName", {-120, 22}, {360, 60}, "", 38, pal::kWhite, true, eng::TextAnchor::MiddleLeft));
  return row;
}

}  // namespace

void BuildFriendsWindow(Menu& menu) {
  auto w = widgets::MakeWindow(menu.canvas, "FriendsWindow", "Friends", {960, 1500});
  auto* friends = menu.canvas->AddComponent<FriendsMenu>();
  friends->friendsMenu = w.root;
  friends->list = Node(w.panel, "List", {0, -60}, {900, 1000});
  friends->rowsPerPage = kRowsPerPage;
  friends->placeEntry = [](eng::GameObject* row, size_t place) {
    row->transform().anchoredPosition = {0, kFirstRow - float(place) * kRowStep};
  };
  friends->friendTemplate2 = [](eng::GameObject* list, size_t i) {
    auto* row = Row(list, "Friend" + std::to_string(i));
    Picture(row, "StatusIndicator", {-288, -30}, {24, 24}, nullptr);
    Label(row, "Status", {-110, -30}, {320, 50}, "Offline", 30, pal::kWhite, false, eng::TextAnchor::MiddleLeft);
    TextButton(row, "InviteFriendButton", {150, 0}, {190, 92}, "Invite", pal::kGreen, [] {}, 34);
    TextButton(row, "DeleteFriend", {335, 0}, {170, 92}, "Remove", pal::kRed, [] {}, 30);
    return row;
  };
  friends->friendTemplate = [](eng::GameObject* list, size_t i) {
    auto* row = Row(list, "Friend" + std::to_string(i));
    auto* reward = Label(row, "Reward", {-120, -30}, {360, 50}, "", 30, pal::kGold, false, eng::TextAnchor::MiddleLeft);
    reward->AddComponent<InviteRewardTextScript>();
    TextButton(row, "InviteFriendButton", {300, 0}, {240, 96}, "Invite", pal::kGreen, [] {}, 34);
    return row;
  };
  friends->filterInputField = widgets::Field(w.panel, "Filter", "Search by name", {0, 520}, {860, 90});
  friends->filterInputField->onValueChanged.AddListener([friends](const std::string&) { friends->FilterFriends(); });
  friends->emptyText = Label(w.panel, "Empty", {0, 200}, {820, 200}, "", 38, pal::kInk);
  friends->emptyText->SetActive(false);
  friends->previousPage = TextButton(w.panel, "Previous", {-250, -470}, {280, 96}, "Previous", pal::kBlue,
                                     [friends] { friends->showPage(friends->page() - 1); }, 34);
  friends->nextPage = TextButton(w.panel, "Next", {250, -470}, {280, 96}, "Next", pal::kBlue,
                                 [friends] { friends->showPage(friends->page() + 1); }, 34);
  friends->previousPage->SetActive(false);
  friends->nextPage->SetActive(false);
  TextButton(w.panel, "Close", {0, -650}, {320, 110}, "Close", pal::kBlue, [friends] { friends->hideFriends(); });
  auto c = widgets::MakeWindow(menu.canvas, "RemoveFriendWindow", "Remove friend", {900, 620});
  friends->confirmDialog = c.root;
  friends->confirmDialogText = Label(c.panel, "Text", {0, 60}, {820, 200}, "", 40, pal::kInk);
  friends->confirmDialogButton = TextButton(c.panel, "Remove", {-190, -200}, {320, 110}, "Remove", pal::kRed, [] {});
  auto* confirm = c.root;
  TextButton(c.panel, "Close", {190, -200}, {320, 110}, "Close", pal::kBlue, [confirm] { confirm->SetActive(false); });
  menu.entries->Set(kFriendsEntry, [friends] { friends->GetBackendFriends(); });
  // A private room's owner invites friends from the waiting screen's free seats; its code is
  // shared by the "Share" beside the code.
  if (auto* screen = menu.device.FindObjectOfType<WaitingScreen>())
    for (auto* invite : screen->InviteToJoinButtons)
      if (auto* b = invite ? invite->GetComponent<eng::Button>() : nullptr) {
        b->onClick.RemoveAllListeners();
        b->onClick.AddListener([friends] { friends->GetBackendFriends(); });
      }
}

}  // namespace menu_scene
