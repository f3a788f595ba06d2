// The player information window: avatar, name and statistics with the win rate, the player's
// dice over its newest rolls online (a bar a face, the rate of sixes, the longest run without a
// six) and "Match history"; "Edit" opens the profile editor.
#include "history/DiceStatsView.h"
#include "match/PlayerInfoController.h"
#include "scenes/board/board_art.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "scenes/widgets/player_info.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

namespace {

// The menu's window is taller than the match screen's: the shared part moves up by this much
// and the dice and the history go below it.
constexpr float kGrow = 300;
constexpr float kButtonsY = -770;
constexpr float kBarsBottom = -340, kBarHeight = 170;

void BuildDiceStats(Menu& menu, eng::GameObject* panel, PlayerInfoController* info) {
  auto* stats = panel->AddComponent<history::DiceStatsView>();
  stats->barHeight = kBarHeight;
  Label(panel, "DiceTitle", {0, -35}, {800, 56}, "Your dice", 40, pal::kInk, true);
  stats->summary = FitOneLine(Label(panel, "DiceSummary", {0, -82}, {800, 46}, "", 30, pal::kInk));
  auto* chart = Node(panel, "DiceChart", {0, kBarsBottom + kBarHeight / 2}, {780, kBarHeight});
  for (int f = 0; f < 6; ++f) {
    const float x = -325.f + 130.f * float(f);
    auto* bar = Node(chart, "Bar" + std::to_string(f + 1), {x, 0}, {70, kBarHeight});
    AddImage(bar, nullptr, f == 5 ? pal::kGold : pal::kBlue);
    stats->bars[size_t(f)] = bar;
    stats->counts[size_t(f)] = Label(chart, "Count" + std::to_string(f + 1), {x, kBarHeight / 2 + 22}, {120, 40}, "", 28, pal::kInk, true);
    Picture(panel, "Face" + std::to_string(f + 1), {x, kBarsBottom - 38}, {56, 56}, board_scene::DiceFace(f + 1));
  }
  stats->sixes = FitOneLine(Label(panel, "Sixes", {0, -440}, {840, 46}, "", 32, pal::kInk));
  stats->longest = FitOneLine(Label(panel, "LongestRun", {0, -490}, {840, 46}, "", 32, pal::kInk));
  EntryButton(menu, panel, kHistoryEntry, {0, -610}, {520, 100}, "Match history", pal::kBlue, nullptr, 40);
  menu.entries->Set(kPlayerInfoEntry, [info, stats] {
    info->ShowPlayerInfo(0);
    stats->Refresh();
  });
}

}  // namespace

void BuildPlayerInfoWindow(Menu& menu) {
  auto* host = Node(menu.canvas, "PlayerInfo", {0, 0}, {1080, 1920});
  host->transform().Stretch();
  auto* info = host->AddComponent<PlayerInfoController>();
  auto* entries = menu.entries;
  auto* panel = widgets::BuildPlayerInfo(host, info, nullptr, [entries] { entries->Open(kEditProfileEntry); });
  panel->transform().sizeDelta.y += 2 * kGrow;
  for (size_t i = 0; i < panel->childCount(); ++i) {
    auto* child = panel->child(i);
    auto& pos = child->transform().anchoredPosition;
    const auto& name = child->name();
    pos.y = name == "AddFriend" || name == "EditProfile" || name == "Close" ? kButtonsY : pos.y + kGrow;
  }
  info->addFriendButton->SetActive(false);
  BuildDiceStats(menu, panel, info);
  // The editor closes the information behind it, so that Save comes back to the menu.
  info->editProfileButton->GetComponent<eng::Button>()->onClick.AddListener([info] { info->window->SetActive(false); });
}

}  // namespace menu_scene
