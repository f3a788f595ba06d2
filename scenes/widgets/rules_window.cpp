#include "scenes/widgets/rules_window.h"

#include <array>
#include <string>

#include "art/art.h"
#include "scenes/board/board_art.h"
#include "scenes/game/ui.h"
#include "scenes/widgets/widgets.h"

namespace widgets {

namespace {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

const char* const kVariants[3] = {"Classic", "Quick", "Master"};

const char* const kTexts[3] = {
    // Classic
    "Roll a 6 to bring a pawn out of its base. Take all four pawns round the board and up your "
    "home column. Landing on a lone pawn of another colour sends it back to its base. A 6, a "
    "capture or a pawn reaching home rolls again; a third 6 in a row ends the turn. Nobody is "
    "captured on a star.",
    // Quick
    "Your home column is locked (the padlock) until you have captured a pawn of another colour. "
    "The first of your pawns to reach home finishes your game: short matches, sharp play.",
    // Master
    "Your home column is locked (the padlock) until you have captured a pawn of another colour. "
    "Two of your pawns on one square form a joint: it blocks every pawn, moves as one on even "
    "rolls (half the roll), and splits on a star. All four pawns must reach home.",
};

// The window's pages: the chosen variant's button, picture marks and text.
class RulesPages : public eng::Component {
 public:
  std::array<eng::Image*, 3> tabs{};
  eng::Text* text = nullptr;
  eng::GameObject* locks = nullptr;  // padlocks over the home columns
  eng::GameObject* joint = nullptr;  // a joint on the track
  eng::GameObject* home = nullptr;   // the one pawn that finishes a quick game

  void show(int variant) {
    for (int i = 0; i < 3; ++i)
      if (tabs[size_t(i)]) tabs[size_t(i)]->color = i == variant ? pal::kGold : pal::kBlue;
    if (text) text->text = kTexts[variant];
    eng::SetActive(locks, variant != 0);
    eng::SetActive(joint, variant == 2);
    eng::SetActive(home, variant == 1);
  }
};

}  // namespace

eng::GameObject* BuildRulesWindow(eng::GameObject* canvas) {
  auto w = MakeWindow(canvas, "RulesWindow", "How to play", {960, 1560});
  auto* pages = w.root->AddComponent<RulesPages>();
  auto* tabs = Node(w.panel, "Variants", {0, 560}, {900, 110});
  for (int i = 0; i < 3; ++i) {
    // White, so that the image colour marks the page shown.
    auto* tab = TextButton(tabs, kVariants[i], {-300.f + 300.f * float(i), 0}, {270, 100}, kVariants[i], pal::kWhite,
                           [pages, i] { pages->show(i); }, 40);
    pages->tabs[size_t(i)] = tab->GetComponent<eng::Image>();
  }
  // The board as the match shows it, with what sets the variant apart drawn on it.
  auto* board = Picture(w.panel, "Board", {0, 170}, {560, 560}, board_scene::BoardPicture(560));
  pages->locks = Node(board, "Locks", {0, 0}, {560, 560});
  // The home columns run from each side's middle to the centre.
  const eng::Vector2 columns[4] = {{0, -150}, {-150, 0}, {0, 150}, {150, 0}};
  for (int i = 0; i < 4; ++i) Picture(pages->locks, "Lock" + std::to_string(i), columns[i], {56, 56}, board_scene::HomeLock());
  pages->joint = Picture(board, "Joint", {-215, 35}, {48, 64}, board_scene::PawnJointHead(), pal::kRed);
  pages->home = Picture(board, "Home", {0, -40}, {48, 64}, board_scene::PawnSingleHead(), pal::kGold);
  pages->text = Label(w.panel, "Text", {0, -350}, {860, 420}, "", 36, pal::kInk)->GetComponent<eng::Text>();
  TextButton(w.panel, "Close", {0, -680}, {320, 110}, "Close", pal::kRed, [root = w.root] { root->SetActive(false); });
  pages->show(0);
  return w.root;
}

void ShowRules(eng::GameObject* canvas, int variant) {
  if (!canvas) return;
  auto* root = canvas->Find("RulesWindow");
  if (!root) root = BuildRulesWindow(canvas);
  if (auto* pages = root->GetComponent<RulesPages>()) pages->show(variant < 0 || variant > 2 ? 0 : variant);
  root->SetActive(true);
}

}  // namespace widgets
