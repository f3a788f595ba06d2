// The configuration window: kind title, the three variant toggles, the bid row, "Play" or
// "Create", and for private rooms the code entry with its room-not-found dialog.
#include "match/StaticStrings.h"
#include "rooms/EnterPrivateCodeDialogController.h"
#include "rooms/MatchConfigWindow.h"
#include "art/art.h"
#include "scenes/game/ui.h"
#include "scenes/rooms/rooms_windows.h"
#include "scenes/rooms/window_parts.h"
#include "scenes/widgets/rules_window.h"

namespace rooms_scene {

namespace {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// Builds the match configuration window and the code entry card for joining a private room. The
// configuration controller sits on the window's root and receives the toggles, bid controls and
// start buttons, whose presses call back into it. The code card has a controller of its own,
// linked to the configuration one, and each side holds a pointer to the other's part. Both the
// card and the whole window start hidden.
eng::Toggle* VariantToggle(eng::GameObject* parent, const std::string& caption, float x) {
  auto* go = Panel(parent, caption, {x, 0}, {270, 110}, pal::kBlue, 40);
  auto* toggle = go->AddComponent<eng::Toggle>();
  // The gold face shows while the variant is chosen.
  auto* on = Panel(go, "On", {0, 0}, {270, 110}, pal::kGold, 40);
  // The gold face covers the whole toggle, so it must let presses through to the panel that
  // carries the Toggle.
  on->GetComponent<eng::Image>()->raycastTarget = false;
  toggle->graphic = on;
  // Each variant starts with its gold face off; nothing is chosen while building.
  on->SetActive(false);
  Label(go, "Text", {0, 0}, {250, 100}, caption, 40, pal::kWhite, true);
  return toggle;
}

}  // namespace

MatchConfigWindow* BuildGameConfiguration(eng::GameObject* canvas) {
  auto* root = parts::Dimmer(canvas, "GameConfiguration");
  auto* config = root->AddComponent<MatchConfigWindow>();
  auto* panel = Panel(root, "Panel", {0, 200}, {960, 1000}, pal::kWindow, 48);
  parts::AddTransition(root, "Panel");

  config->TitleText = Label(panel, "Title", {0, 410}, {760, 100}, "Two Players", 60, pal::kInk, true)
                          ->GetComponent<eng::Text>();
  IconButton(panel, "Close", {400, 410}, {100, 100}, art::Icon(art::IconKind::Close), [config] { config->HideThisScreen(); });

  Label(panel, "VariantCaption", {0, 280}, {760, 60}, "Rules", 38, pal::kInk);
  // What the variants mean, over this window; the page of the variant chosen.
  TextButton(panel, "RulesHelp", {110, 280}, {64, 64}, "?", pal::kBlue, [config, canvas] {
    int variant = 0;
    for (int i = 0; i < 3; ++i)
      if (config->Toggles[size_t(i)] && config->Toggles[size_t(i)]->isOn()) variant = i;
    widgets::ShowRules(canvas, variant);
  }, 40);
  auto* toggles = Node(panel, "Variants", {0, 180}, {900, 120});
  const char* names[3] = {"Classic", "Quick", "Master"};  // in the order of `modes`
  for (int i = 0; i < 3; ++i) config->Toggles[size_t(i)] = VariantToggle(toggles, names[i], -300.f + 300.f * float(i));

  Label(panel, "BidCaption", {0, 50}, {760, 60}, "Bid", 38, pal::kInk);
  auto* bid = Node(panel, "Bid", {0, -60}, {900, 140});
  config->MinusButton = TextButton(bid, "Minus", {-330, 0}, {130, 130}, "-", pal::kRed, [config] { config->DecreaseBid(); }, 70)
                            ->GetComponent<eng::Button>();
  config->PlusButton = TextButton(bid, "Plus", {330, 0}, {130, 130}, "+", pal::kGreen, [config] { config->IncreaseBid(); }, 70)
                           ->GetComponent<eng::Button>();
  auto* bidFace = Panel(bid, "Value", {0, 0}, {420, 130}, pal::kPanel, 40);
  Picture(bidFace, "Coin", {-140, 0}, {80, 80}, art::Icon(art::IconKind::Coin));
  config->bidText = Label(bidFace, "Text", {40, 0}, {280, 110}, StaticStrings::bidValuesStrings[0], 56, pal::kGold, true)
                        ->GetComponent<eng::Text>();

  config->tooFewCoins = Label(panel, "TooFewCoins", {0, -165}, {860, 56}, "Not enough coins for this bid", 34, pal::kRed, true);
  config->tooFewCoins->SetActive(false);
  config->playButton = TextButton(panel, "Play", {0, -330}, {420, 130}, "Play", pal::kGreen, [config] { config->startGame(); }, 52);
  config->createButton = TextButton(panel, "Create", {0, -330}, {420, 130}, "Create", pal::kGreen, [config] {
    config->setCreatedProvateRoom();
    config->startGame();
  }, 52);

  // The code entry, a card of its own below: a private room made by a friend.
  auto* join = Panel(root, "CodeEntry", {0, -560}, {960, 360}, pal::kWindow, 48);
  auto* codeDialog = join->AddComponent<EnterPrivateCodeDialogController>();
  Label(join, "Caption", {0, 115}, {860, 60}, "Join a friend's room", 38, pal::kInk);
  auto* fieldBox = Panel(join, "Field", {-130, 5}, {540, 120}, pal::kWhite, 30);
  auto* field = fieldBox->AddComponent<eng::InputField>();
  auto* fieldText = Node(fieldBox, "Text", {0, 0}, {500, 110});
  field->textComponent = AddText(fieldText, "", 54, pal::kInk, true);
  field->placeholder = "8-digit code";
  codeDialog->inputField = field;
  codeDialog->joinButton = TextButton(join, "Join", {300, 5}, {220, 120}, "Join", pal::kBlue, [codeDialog] {
    codeDialog->JoinByRoomID();
  }, 46)->GetComponent<eng::Button>();
  codeDialog->confirmationText = Label(join, "Hint", {0, -115}, {860, 60}, "The code has 8 digits", 34, pal::kRed);
  codeDialog->GameConfiguration = config;
  codeDialog->failedDialog = parts::MessageDialog(root, "RoomNotFound", "Room not found",
                                                  "No room is waiting with that code.", "OK");
  config->privateRoomJoin = join;
  join->SetActive(false);

  root->SetActive(false);
  return config;
}

}  // namespace rooms_scene
