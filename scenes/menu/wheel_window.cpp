// The fortune wheel window.
#include <cmath>
#include <numbers>

#include "accounts/CoinsText.h"
#include "economy/FortuneWheelManager.h"
#include "art/art.h"
#include "scenes/game/ui.h"
#include "scenes/menu/economy_windows.h"

namespace menu_scene {

namespace {

using eng::GameObject;
using eng::Vector2;
using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

struct SectorSpec {
  int coins;
  int weight;
  uint32_t colour;
};
// In angular order, small and large prizes taking turns. The weights (out of 1000) keep the
// average prize (297 coins) just under the price of a paid spin.
constexpr SectorSpec kSectors[] = {{100, 320, 0x2f7fd9}, {500, 100, 0xd9473b}, {150, 200, 0x2fae4e}, {1000, 45, 0x8e44ad},
                                   {200, 180, 0x2f7fd9}, {2000, 20, 0xd9473b}, {300, 130, 0x2fae4e}, {5000, 5, 0x8e44ad}};
constexpr int kSectorCount = int(std::size(kSectors));
constexpr float kWheelSide = 780;

}  // namespace

GameObject* BuildWheelWindow(GameObject* canvas) {
  auto* root = Dimmer(canvas, "WheelWindow");
  auto* wheel = root->AddComponent<FortuneWheelManager>();
  auto* panel = Panel(root, "Panel", {0, 0}, {1000, 1640}, pal::kBackground, 48);
  Label(panel, "Title", {0, 730}, {900, 100}, "Fortune Wheel", 64, pal::kWhite, true);

  // The purse and the last change.
  auto* coins = Panel(panel, "Coins", {0, 620}, {420, 100}, pal::kPanel, 40);
  Picture(coins, "Icon", {-150, 0}, {74, 74}, art::Icon(art::IconKind::Coin));
  wheel->CurrentCoinsText = Label(coins, "Value", {40, 0}, {300, 90}, "0", 46, pal::kGold, true);
  wheel->DeltaCoinsText = Label(panel, "Delta", {330, 620}, {200, 90}, "", 46, pal::kGold, true);

  // The wheel turns under a fixed pointer; sector i is centred at clockwise angle
  // (360 div n) * (i + 1) from the top, where the turning wheel brings the drawn sector.
  std::vector<eng::Color> colours;
  for (auto& s : kSectors) colours.push_back(eng::Color::RGB(s.colour));
  const float step = 360.f / float(kSectorCount);
  auto* circle = Node(panel, "Wheel", {0, 90}, {kWheelSide, kWheelSide});
  AddImage(circle, art::Wheel(colours, int(kWheelSide), step / 2));
  wheel->Circle = circle;
  for (int i = 0; i < kSectorCount; ++i) {
    float deg = float(FortuneWheelManager::SectorAngle(i, kSectorCount));
    float rad = deg * std::numbers::pi_v<float> / 180.f;
    float r = kWheelSide * 0.32f;
    auto* label = Label(circle, "Sector" + std::to_string(i), {r * std::sin(rad), r * std::cos(rad)}, {170, 70}, "", 40,
                        pal::kWhite, true);
    label->transform().rotation = -deg;  // reads outward from the centre
    FortuneWheelSector sector;
    sector.ValueTextObject = label;
    sector.RewardValue = accounts::CoinsText(kSectors[i].coins);
    sector.Probability = kSectors[i].weight;
    sector.RewardCoinsAmount = kSectors[i].coins;
    int amount = kSectors[i].coins;
    sector.RewardCallback.push_back([wheel, amount] { wheel->RewardCoins(amount); });
    wheel->Sectors.push_back(std::move(sector));
  }
  Picture(panel, "Pointer", {0, 90 + kWheelSide / 2 - 10}, {96, 128}, art::WheelPointer());

  // The free spin's countdown: a ring while it counts down, a gift when it is ready.
  auto* timer = Panel(panel, "NextFreeTurn", {0, -380}, {640, 110}, pal::kPanel, 40);
  wheel->NextTurnTimerWrapper = timer;
  wheel->FreeTurnIndicator = Picture(timer, "Ready", {-250, 0}, {80, 80}, art::Icon(art::IconKind::Gift));
  wheel->TimeToFreeTurnIndicator = Picture(timer, "Waiting", {-250, 0}, {70, 70}, art::Ring(70, 9, pal::kGold));
  Label(timer, "Caption", {-60, 0}, {300, 90}, "Next free spin", 34, pal::kWhite);
  wheel->NextFreeTurnTimerText = Label(timer, "Time", {190, 0}, {220, 90}, "--:--:--", 42, pal::kGold, true);

  wheel->FreeTurnButton = TextButton(panel, "Spin", {0, -530}, {520, 130}, "Spin", pal::kGreen, [wheel] { wheel->TurnWheelButtonClick(); }, 52);
  wheel->PaidTurnButton = TextButton(panel, "SpinForCoins", {0, -530}, {520, 130}, "Spin for " + std::to_string(wheel->TurnCost),
                                     pal::kBlue, [wheel] { wheel->TurnWheelButtonClick(); }, 52);
  wheel->PaidTurnButton->SetActive(false);
  TextButton(panel, "Close", {0, -700}, {320, 100}, "Close", pal::kRed, [root] { root->SetActive(false); }, 44);
  root->SetActive(false);
  return root;
}

}  // namespace menu_scene
