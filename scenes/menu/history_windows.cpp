// The match history window ("HistoryWindow": a page of six matches, each opening its replay)
// and the replay window ("ReplayWindow": the board, each seat's dice and name, the step counter,
// 1x / 2x / 4x, Pause, Step, the "Fair dice" panel and Close). The player information window
// opens the history (player_info_window.cpp).
#include "history/MatchHistoryList.h"
#include "history/ReplayView.h"
#include "scenes/board/board_art.h"
#include "scenes/board/board_geometry.h"
#include "scenes/menu/MenuScene.h"
#include "scenes/widgets/widgets.h"

namespace menu_scene {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

namespace {

constexpr int kRowsPerPage = 6;
constexpr float kBoardPixels = 960;
constexpr float kBoardY = 200;

// Where the dice and the name of each colour slot stand: under the board for the bottom
// quarters, over it for the top ones.
eng::Vector2 DicePlace(int slot) {
  const float x = slot == 0 || slot == 1 ? -400.f : 400.f;
  const float y = slot == 0 || slot == 3 ? kBoardY - kBoardPixels / 2 - 75 : kBoardY + kBoardPixels / 2 + 75;
  return {x, y};
}

history::ReplayView* BuildReplayWindow(Menu& menu) {
  auto w = widgets::MakeWindow(menu.canvas, "ReplayWindow", "Replay", {1060, 1880});
  auto* view = w.root->AddComponent<history::ReplayView>();
  view->window = w.root;

  const float scale = kBoardPixels / board_scene::kBoardSize;
  auto* board = Node(w.panel, "Board", {0, kBoardY}, {board_scene::kBoardSize, board_scene::kBoardSize});
  board->transform().localScale = {scale, scale, 1};
  Picture(board, "BoardPicture", {0, 0}, {board_scene::kBoardSize, board_scene::kBoardSize}, board_scene::BoardPicture());
  auto colours = board_scene::SlotColours();
  auto* pawns = Node(board, "Pawns", {0, 0}, {board_scene::kBoardSize, board_scene::kBoardSize});
  for (int c = 0; c < 4; ++c)
    for (int p = 0; p < 4; ++p) {
      auto* pawn = Picture(pawns, "Pawn" + std::to_string(c) + "_" + std::to_string(p), board_scene::BasePlace(c, p), {30, 40},
                           board_scene::PawnSingleHead(), colours[size_t(c)]);
      pawn->SetActive(false);
      view->pawns[size_t(c)][size_t(p)] = pawn;
    }
  view->placeOf = [](int colour, int pawn, int square, int slot, int count) {
    // A pawn stands with its foot on the square's centre; pawns that share a square stand side
    // by side.
    const eng::Vector2 lift{0, 10};
    if (square < 0 || square >= board_scene::kSquareCount) return board_scene::BasePlace(colour, pawn) + lift;
    const float spread = count > 1 ? (float(slot) - float(count - 1) / 2) * (26.f / float(count)) * 1.6f : 0.f;
    return board_scene::SquarePosition(square) + lift + eng::Vector2{spread, 0};
  };
  view->diceFace = [](int face) { return board_scene::DiceFace(face); };
  for (int c = 0; c < 4; ++c) {
    auto pos = DicePlace(c);
    auto* dice = Picture(w.panel, "Dice" + std::to_string(c), pos, {100, 100}, board_scene::DiceFace(1));
    dice->SetActive(false);
    view->dice[size_t(c)] = dice;
    const float nameX = c == 0 || c == 1 ? pos.x + 230 : pos.x - 230;
    view->seatNames[size_t(c)] = FitOneLine(Label(w.panel, "Seat" + std::to_string(c), {nameX, pos.y}, {330, 60}, "", 36, pal::kInk,
                                                  true, c == 0 || c == 1 ? eng::TextAnchor::MiddleLeft : eng::TextAnchor::MiddleRight));
  }
  view->status = Label(w.panel, "Status", {0, -420}, {960, 50}, "", 34, pal::kInk);
  view->result = FitOneLine(Label(w.panel, "Result", {0, -475}, {960, 56}, "", 36, pal::kInk, true));
  const char* speeds[] = {"1x", "2x", "4x"};
  const int speedValues[] = {1, 2, 4};
  for (int i = 0; i < 3; ++i) {
    const int speed = speedValues[i];
    view->speedButtons[size_t(i)] =
        TextButton(w.panel, std::string("Speed") + speeds[i], {-400.f + 140.f * float(i), -570}, {120, 90}, speeds[i], pal::kBlue,
                   [view, speed] { view->SetSpeed(speed); }, 36);
  }
  auto* pause = TextButton(w.panel, "Pause", {110, -570}, {200, 90}, "Pause", pal::kGreen, [view] { view->TogglePause(); }, 36);
  view->pauseCaption = pause->child(0);
  TextButton(w.panel, "Step", {340, -570}, {200, 90}, "Step", pal::kGreen, [view] { view->StepOnce(); }, 36);
  auto* fairBox = Panel(w.panel, "FairDice", {0, -720}, {960, 180}, pal::kBackgroundLight, 24);
  fairBox->GetComponent<eng::Image>()->raycastTarget = false;
  view->fair = Label(fairBox, "FairDiceText", {0, 0}, {920, 170}, "", 30, pal::kWhite, false);
  TextButton(w.panel, "Close", {0, -870}, {300, 86}, "Close", pal::kRed, [view] { view->Close(); }, 38);
  return view;
}

}  // namespace

void BuildHistoryWindows(Menu& menu) {
  auto* replay = BuildReplayWindow(menu);
  auto w = widgets::MakeWindow(menu.canvas, "HistoryWindow", "Match history", {960, 1400});
  auto* list = w.root->AddComponent<history::MatchHistoryList>();
  list->window = w.root;
  list->replay = replay;
  // Rows from the top down; each row is a button that opens its replay.
  for (int r = 0; r < kRowsPerPage; ++r) {
    auto* row = Panel(w.panel, "Match" + std::to_string(r), {0, 440.f - 150.f * float(r)}, {880, 136}, pal::kBackgroundLight, 24);
    AddButton(row, [list, r] { list->OpenRow(r); });
    history::MatchHistoryList::Row out;
    out.root = row;
    out.date = Label(row, "Date", {-140, 28}, {560, 50}, "", 32, pal::kWhite, false, eng::TextAnchor::MiddleLeft);
    out.mode = FitOneLine(Label(row, "Mode", {-140, -26}, {560, 50}, "", 34, pal::kWhite, true, eng::TextAnchor::MiddleLeft));
    out.place = Label(row, "Place", {250, 0}, {140, 70}, "", 40, pal::kGold, true);
    auto* coinsBox = Panel(row, "CoinsBox", {370, 0}, {150, 64}, pal::kWindow, 20);
    coinsBox->GetComponent<eng::Image>()->raycastTarget = false;
    out.coins = FitOneLine(Label(coinsBox, "Coins", {0, 0}, {140, 60}, "", 32, pal::kInk, true));
    row->SetActive(false);
    list->rows.push_back(out);
  }
  list->note = Label(w.panel, "Note", {0, -470}, {860, 110}, "", 32, pal::kInk);
  list->noteY = -470;
  list->noteEmptyY = 150;
  list->previous = TextButton(w.panel, "Previous", {-300, -600}, {220, 90}, "Previous", pal::kBlue, [list] { list->Page(-1); }, 34);
  list->next = TextButton(w.panel, "Next", {300, -600}, {220, 90}, "Next", pal::kBlue, [list] { list->Page(1); }, 34);
  TextButton(w.panel, "Close", {0, -600}, {260, 90}, "Close", pal::kRed, [root = w.root] { root->SetActive(false); }, 38);
  menu.entries->Set(kHistoryEntry, [list] { list->Open(); });
}

}  // namespace menu_scene
