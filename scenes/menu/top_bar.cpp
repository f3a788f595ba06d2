// The menu's top bar: avatar (opens the player information), name with its edit button, coins,
// the free-coins video button; below it the social link button while the player is a guest,
// and the game's name.
#include "art/art.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/MainMenu.h"
#include "social/MenuEffect.h"

#include <cmath>
#include <iterator>

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

void BuildTopBar(Menu& menu) {
  auto* script = menu.script;
  auto* bar = Anchored(menu.canvas, "TopBar", {0.5f, 1}, {0, -105}, {1050, 180});
  AddImage(bar, art::RoundedRect(1050, 180, 50, pal::kPanel), {1, 1, 1, 1}, true);

  auto* entries = menu.entries;
  auto* avatarFrame = Picture(bar, "AvatarFrame", {-440, 0}, {152, 152}, art::Circle(152, pal::kGold));
  auto* avatar = Node(avatarFrame, kPlayerInfoEntry, {0, 0}, {140, 140});
  AddImage(avatar, art::Avatar(0), {1, 1, 1, 1}, true)->preserveAspect = true;
  AddButton(avatar, [entries] { entries->Open(kPlayerInfoEntry); });
  entries->Track(avatar->GetComponent<eng::Button>(), kPlayerInfoEntry);
  script->playerAvatar = avatar;

  script->playerName = FitOneLine(Label(bar, "PlayerName", {-170, 28}, {360, 70}, "", 44, pal::kWhite, true, eng::TextAnchor::MiddleLeft));
  TextButton(bar, "ChangeNameButton", {-250, -45}, {200, 60}, "Edit name", pal::kBackgroundLight,
             [script] { script->showChangeDialog(); }, 28);

  auto* purse = Panel(bar, "CoinsPlate", {160, 0}, {300, 110}, pal::kBackground, 40);
  purse->GetComponent<eng::Image>()->raycastTarget = false;
  script->coinsText = widgets::CoinAmount(purse, "CoinsText", {25, 0}, "0", 46);
  script->coinsDelta = Label(menu.canvas, "CoinsDelta", {160, 750}, {300, 60}, "", 40, pal::kGreen, true);
  script->coinsDelta->SetActive(false);

  auto* video = EntryButton(menu, bar, kFreeCoinsEntry, {418, 0}, {190, 110}, "", pal::kGreen, nullptr, 40);
  Picture(video, "VideoIcon", {-52, 0}, {70, 70}, art::Icon(art::IconKind::Video));
  script->videoRewardText = video->Find("Text");
  script->videoRewardText->transform().anchoredPosition = {34, 0};
  script->videoRewardText->transform().sizeDelta = {120, 100};
  script->videoRewardText->GetComponent<eng::Text>()->fontSize = 36;

  // The social link, with what it pays.
  auto* link = TextButton(menu.canvas, "FacebookLinkButton", {-0.f, 690}, {760, 120}, "", pal::kBlue,
                          [script] { script->LinkSocialLogin(); }, 44);
  link->Find("Text")->GetComponent<eng::Text>()->text = "Link social account";
  link->Find("Text")->GetComponent<eng::Text>()->fontSize = 40;
  link->Find("Text")->transform().anchoredPosition = {-130, 0};
  link->Find("Text")->transform().sizeDelta = {460, 110};
  script->FacebookLinkReward = widgets::CoinAmount(link, "FacebookLinkReward", {250, 0}, "", 38);
  script->SocialLinkButton = link;
  script->busyText = Label(menu.canvas, "LinkBusy", {0, 610}, {760, 50}, "Linking your social account...", 32, pal::kGold, true);
  script->busyText->SetActive(false);

  script->gameTitle = Label(menu.canvas, "GameTitle", {0, 520}, {1000, 170}, "PARVANI", 150, pal::kGold, true);
  // Sparkles on the title, each pulsing at its own pace.
  const eng::Vector2 spots[] = {{-430, 590}, {420, 600}, {-300, 450}, {330, 445}};
  for (size_t i = 0; i < std::size(spots); ++i) {
    auto* sparkle = Picture(menu.canvas, "MenuEffect" + std::to_string(i), spots[i], {60, 60}, art::Icon(art::IconKind::Star));
    auto* anim = sparkle->AddComponent<eng::Animator>();
    eng::Animator::State pulse;
    pulse.length = 1.f;
    pulse.loop = true;
    pulse.sample = [](eng::GameObject& go, float t) {
      float s = 0.55f + 0.45f * std::sin(t * 3.14159265f);
      go.transform().localScale = {s, s, 1};
      go.transform().rotation = 40.f * t;
    };
    anim->states["Menu_Effect"] = pulse;
    sparkle->AddComponent<MenuEffect>();
  }
}

}  // namespace menu_scene
