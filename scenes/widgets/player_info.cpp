#include "scenes/widgets/player_info.h"

#include "match/PlayerInfoController.h"
#include "art/art.h"
#include "scenes/widgets/widgets.h"

namespace widgets {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

eng::GameObject* BuildPlayerInfo(eng::GameObject* host, PlayerInfoController* info, std::function<void()> onAddFriend,
                                 std::function<void()> onEdit) {
  auto* infoWindow = Dimmer(host, "Window");
  auto* infoPanel = Panel(infoWindow, "Panel", {0, 40}, {900, 1100}, pal::kWindow, 44);
  auto* infoAvatar = Node(infoPanel, "Avatar", {0, 380}, {220, 220});
  AddImage(infoAvatar, art::BotAvatar());
  info->avatar = infoAvatar;
  info->defaultAvatar = art::BotAvatar();
  info->playername = FitOneLine(Label(infoPanel, "Name", {0, 225}, {800, 70}, "", 48, pal::kInk, true));
  struct Row {
    const char* label;
    eng::GameObject** value;
    eng::GameObject** labelOut;
  };
  const Row rows[] = {{"Coins", &info->CurrentMoneyValue, nullptr},
                      {"Total earnings", &info->TotalEarningsValue, nullptr},
                      {"Games played", &info->GamesPlayedValue, nullptr},
                      {"Games won", &info->GamesWonValue, nullptr},
                      {"Win rate", &info->WinRateValue, nullptr},
                      {"Two-player wins", &info->TwoPlayerWinsValue, nullptr},
                      {"Four-player wins", &info->FourPlayerWinsValue, &info->FourPlayerWinsText}};
  float y = 130;
  for (auto& r : rows) {
    auto* l = Label(infoPanel, std::string(r.label) + "Label", {-170, y}, {440, 60}, r.label, 36, pal::kInk, false,
                    eng::TextAnchor::MiddleLeft);
    *r.value = Label(infoPanel, std::string(r.label) + "Value", {250, y}, {300, 60}, "0", 36, pal::kInk, true,
                     eng::TextAnchor::MiddleRight);
    if (r.labelOut) *r.labelOut = l;
    y -= 66;
  }
  info->addFriendButton = TextButton(infoPanel, "AddFriend", {-190, -440}, {340, 110}, "Add friend", pal::kGreen,
                                     std::move(onAddFriend));
  info->editProfileButton = TextButton(infoPanel, "EditProfile", {-190, -440}, {340, 110}, "Edit", pal::kBlue, std::move(onEdit));
  info->editProfileButton->SetActive(false);
  TextButton(infoPanel, "Close", {190, -440}, {340, 110}, "Close", pal::kRed, [infoWindow] { infoWindow->SetActive(false); });
  info->window = infoWindow;
  infoWindow->SetActive(false);
  return infoPanel;
}

}  // namespace widgets
