// The table screen ("TablesCanvas"): the rule variant, a page of tables for two and for four
// seats, each a fee; quick play with the last choice (online only) and "Close". The menu's
// "Tables" opens it online, "vs Computer" against the computer, where practice tables (no fee,
// no prize) come first.
#include <array>

#include "art/art.h"
#include "match/StaticStrings.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"
#include "social/MainMenu.h"
#include "social/TableChoiceButton.h"
#include "social/TableScreenController.h"

namespace menu_scene {

namespace {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// The fees of the tables: the four lowest bids, for two and for four seats alike; a player
// who wants more chooses it in the configuration window.
constexpr std::array<int, 4> kFeeIndexes = {0, 1, 2, 3};
constexpr float kFirstRow = 70, kRowStep = 140;

// One table: the seats on the left, the fee in the middle, "Play" on the right.
eng::GameObject* TableButton(eng::GameObject* page, int seats, int fee, const std::string& feeLabel, float y) {
  const bool practice = fee == 0;
  auto* go = TextButton(page, "Table" + std::to_string(seats) + "_" + std::to_string(fee), {0, y}, {860, 120}, "",
                        practice ? pal::kBlue : pal::kBackgroundLight, [] {}, 40);
  Picture(go, "Seats", {-370, 0}, {84, 84}, art::DiceFace(seats));
  if (practice) {
    Label(go, "Fee", {-110, 14}, {420, 60}, "Practice", 46, pal::kWhite, true, eng::TextAnchor::MiddleLeft);
    Label(go, "Note", {-110, -32}, {420, 40}, "No coins won or lost", 28, pal::kWhite, false, eng::TextAnchor::MiddleLeft);
  } else {
    Picture(go, "Coin", {-270, 0}, {70, 70}, art::Icon(art::IconKind::Coin));
    Label(go, "Fee", {-80, 0}, {300, 90}, feeLabel, 52, pal::kGold, true, eng::TextAnchor::MiddleLeft);
  }
  auto* play = Panel(go, "PlayBadge", {300, 0}, {200, 84}, pal::kGreen, 36);
  play->GetComponent<eng::Image>()->raycastTarget = false;
  auto* playText = FitOneLine(Label(play, "Text", {0, 0}, {184, 80}, "Play", 40, pal::kWhite, true));
  auto* table = go->AddComponent<TableChoiceButton>();
  table->playBadge = play->GetComponent<eng::Image>();
  table->playText = playText->GetComponent<eng::Text>();
  table->tableNumber = seats;
  table->fee = fee;
  return go;
}

}  // namespace

void BuildTableSelectWindow(Menu& menu) {
  auto* script = menu.script;
  auto w = widgets::MakeWindow(menu.canvas, "TablesCanvas", "Tables", {960, 1560});
  script->tablesCanvas = w.root;
  auto* screen = w.root->AddComponent<TableScreenController>();
  screen->title = w.title->GetComponent<eng::Text>();
  screen->practiceRowHeight = kRowStep;
  screen->against = Label(w.panel, "Against", {0, 600}, {880, 50}, "", 32, pal::kInk)->GetComponent<eng::Text>();

  const char* names[] = {"Classic", "Master", "Quick"};
  const float xs[] = {-290, 290, 0};  // shown Classic, Quick, Master from left to right
  for (int m = 0; m < 3; ++m) {
    auto mode = MyGameMode(m);
    screen->modes.push_back(TextButton(w.panel, names[m], {xs[m], 500}, {270, 110}, names[m], pal::kGreen,
                                       [screen, mode] { screen->ChooseMode(mode); }, 42));
  }

  const int seatCounts[] = {2, 4};
  for (int s = 0; s < 2; ++s) {
    int seats = seatCounts[s];
    screen->seatTabs.push_back(TextButton(w.panel, std::to_string(seats) + " Players", {-220.f + 440.f * float(s), 350},
                                          {420, 110}, std::to_string(seats) + " Players", pal::kBlue,
                                          [screen, seats] { screen->ChooseSeats(seats); }, 42));
    auto* page = Node(w.panel, seats == 2 ? "TwoSeats" : "FourSeats", {0, 0}, {960, 1000});
    screen->pages.push_back(page);
    screen->practiceTables.push_back(TableButton(page, seats, 0, "", kFirstRow + kRowStep));
    for (size_t i = 0; i < kFeeIndexes.size(); ++i) {
      size_t bid = size_t(kFeeIndexes[i]);
      screen->feeTables.push_back(TableButton(page, seats, StaticStrings::bidValues[bid], StaticStrings::bidValuesStrings[bid],
                                              kFirstRow - kRowStep * float(i)));
    }
  }

  // Quick play: a search with the last choice, shown only online.
  auto* quick = TextButton(w.panel, "TheMillButton", {-220, -650}, {420, 150}, "Quick Play", pal::kGold,
                           [script] { script->startQuickGame(); }, 44);
  quick->Find("Text")->transform().anchoredPosition = {0, 24};
  script->quickGameText = Label(quick, "Choice", {0, -36}, {400, 44}, "", 28, pal::kInk);
  script->TheMillButton = quick;
  screen->closeButton = TextButton(w.panel, "Close", {220, -650}, {420, 150}, "Close", pal::kRed, [script] { script->backToMenuFromTableSelect(); }, 46);

  menu.entries->Set(kVsComputerEntry, [script] { script->playOffline(); });
  menu.entries->Set(kTablesEntry, [script] { script->showSelectTableScene(); });
}

}  // namespace menu_scene
