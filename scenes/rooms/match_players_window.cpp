// The waiting screen "MatchPlayers": the local player on top, the opponent slots below
// (searching, a member, or an invitation), the bid, the private room's code with "Share",
// "Start" for the owner, "Cancel", and the join-failed window.
#include "match/StaticStrings.h"
#include "rooms/WaitingScreen.h"
#include "rooms/SetMyData.h"
#include "art/art.h"
#include "scenes/game/ui.h"
#include "scenes/game/window_stack.h"
#include "scenes/rooms/rooms_windows.h"
#include "scenes/rooms/window_parts.h"

namespace rooms_scene {

namespace {

using namespace game_scene::ui;
namespace pal = game_scene::ui::palette;

// Slot 0 is the one opponent of a two-seat match, so it takes the middle.
constexpr float kSlotX[3] = {0, -340, 340};
// The slots are 300 wide and 340 apart, which leaves 40 units between neighbours; at this height
// they span -360 to 20.
constexpr float kSlotY = -170;

// A ring turning while the slot is searching.
eng::GameObject* Spinner(eng::GameObject* parent) {
  auto* searching = Node(parent, "Searching", {0, 0}, {300, 380});
  Picture(searching, "Ring", {0, 40}, {180, 180}, art::Ring(180, 18, pal::kBackgroundLight));
  // A gold dot running round the ring.
  auto* ring = Node(searching, "Turn", {0, 40}, {180, 180});
  Picture(ring, "Dot", {0, 81}, {40, 40}, art::Circle(40, pal::kGold));
  auto* anim = ring->AddComponent<eng::Animator>();
  eng::Animator::State turn;
  turn.length = 1.2f;
  turn.loop = true;
  turn.sample = [](eng::GameObject& go, float t) { go.transform().rotation = -360.f * t / 1.2f; };
  anim->states["Turn"] = turn;
  anim->Play("Turn");
  FitOneLine(Label(searching, "Text", {0, -120}, {300, 60}, "Searching...", 34, pal::kWhite));
  return searching;
}

void buildTopBar(eng::GameObject* view, WaitingScreen* screen, SetMyData* opener) {
  auto* top = Anchored(view, "TopBar", {0.5f, 1.f}, {0, -90}, {1080, 160});
  opener->backButton = IconButton(top, "BackButton", {-460, 0}, {110, 110}, art::Icon(art::IconKind::Exit),
                                  [screen] { screen->cancelMatching(); });
  screen->TitleText = Label(top, "Title", {0, 0}, {700, 100}, "Two Players", 60, pal::kWhite, true)->GetComponent<eng::Text>();
}

// The bid at stake and the player's own coins.
void buildCoins(eng::GameObject* view, WaitingScreen* screen) {
  screen->leftcoins = Panel(view, "Bid", {-250, 700}, {440, 110}, pal::kPanel, 40);
  Picture(screen->leftcoins, "Coin", {-160, 0}, {70, 70}, art::Icon(art::IconKind::Coin));
  Label(screen->leftcoins, "Caption", {-40, 0}, {140, 80}, "Bid", 34, pal::kWhite);
  screen->coinsText = Label(screen->leftcoins, "Value", {110, 0}, {200, 90}, "500", 44, pal::kGold, true)->GetComponent<eng::Text>();
  screen->rightCoins = Panel(view, "Coins", {250, 700}, {440, 110}, pal::kPanel, 40);
  Picture(screen->rightCoins, "Coin", {-160, 0}, {70, 70}, art::Icon(art::IconKind::Coin));
  Label(screen->rightCoins, "Caption", {-40, 0}, {140, 80}, "Yours", 34, pal::kWhite);
  screen->myCoinsText = Label(screen->rightCoins, "Value", {110, 0}, {200, 90}, "0", 44, pal::kGold, true)->GetComponent<eng::Text>();
}

// The local player, with the bubble that says the search is on.
void buildLocalPlayer(eng::GameObject* view, WaitingScreen* screen, SetMyData* opener) {
  auto* me = Panel(view, "Me", {0, 380}, {360, 420}, pal::kPanel, 44);
  auto* myAvatar = Node(me, "Avatar", {0, 40}, {240, 240});
  opener->avatar = AddImage(myAvatar, art::Avatar(0));
  opener->avatar->preserveAspect = true;
  opener->nameText = FitOneLine(Label(me, "Name", {0, -150}, {340, 70}, "", 40, pal::kWhite, true))->GetComponent<eng::Text>();
  screen->messageBubble = Node(view, "Bubble", {330, 560}, {360, 150});
  AddImage(screen->messageBubble, art::ChatBubble(360, 150, pal::kWindow, art::BubbleTail::BottomLeft));
  screen->bubbleText =
      Label(screen->messageBubble, "Text", {0, 10}, {320, 110}, StaticStrings::waitingForOpponent, 30, pal::kInk)->GetComponent<eng::Text>();
  auto* anim = screen->messageBubble->AddComponent<eng::Animator>();
  eng::Animator::State hide;
  hide.length = 0.2f;
  hide.sample = [](eng::GameObject& go, float t) {
    float s = 1.f - std::min(1.f, t / 0.2f);
    go.transform().localScale = {s, s, 1};
  };
  anim->states["HideBubble"] = hide;
}

void buildOpponentSlots(eng::GameObject* view, WaitingScreen* screen) {
  for (size_t i = 0; i < 3; ++i) {
    auto* slot = Node(view, "Slot" + std::to_string(i), {kSlotX[i], kSlotY}, {300, 380});
    screen->OppoProgressBar[i] = Spinner(slot);
    screen->slotTexts[i] = screen->OppoProgressBar[i]->Find("Text")->GetComponent<eng::Text>();
    auto* member = Panel(slot, "Member", {0, 0}, {300, 380}, pal::kPanel, 40);
    auto* avatar = Node(member, "Avatar", {0, 40}, {220, 220});
    screen->OppoAvatarImage[i] = AddImage(avatar, art::BotAvatar());
    screen->OppoAvatarImage[i]->preserveAspect = true;
    screen->OppoNameText[i] = FitOneLine(Label(member, "Name", {0, -135}, {290, 70}, "", 36, pal::kWhite, true))->GetComponent<eng::Text>();
    screen->OppoAvatar[i] = member;
    member->SetActive(false);
    // Inviting shares the room's code; the menu, which has the friends list, invites friends instead.
    screen->InviteToJoinButtons[i] = TextButton(slot, "Invite", {0, -235}, {240, 80}, "Invite", pal::kBlue,
                                                [screen] { screen->ShareCode(); }, 36);
    screen->InviteToJoinButtons[i]->SetActive(false);
  }
}

void buildNotices(eng::GameObject* view, WaitingScreen* screen) {
  screen->longTimeMessage = Label(view, "LongTime", {0, -505}, {960, 70}, "This is taking longer than usual...", 36, pal::kWhite);
  screen->longTimeMessage->SetActive(false);
  screen->cantPlayNowOppo = Label(view, "CantPlay", {0, -505}, {960, 70}, "Your opponent can't play now", 40, pal::kRed, true);
  screen->cantPlayNowOppo->SetActive(false);
  // Where a private room shows its code (a search has none): how long the search has run.
  screen->elapsedText = Label(view, "Elapsed", {0, -650}, {760, 70}, "Searching 0:00", 40, pal::kGold, true)->GetComponent<eng::Text>();
}

// The private room's code.
void buildRoomCode(eng::GameObject* view, WaitingScreen* screen) {
  screen->RoomIDObject = Panel(view, "RoomID", {0, -650}, {760, 170}, pal::kPanel, 44);
  Label(screen->RoomIDObject, "Caption", {-120, 40}, {480, 60}, "Room code", 34, pal::kWhite);
  screen->RoomIDText = Label(screen->RoomIDObject, "Code", {-120, -28}, {480, 90}, "Fetching...", 58, pal::kGold, true)
                           ->GetComponent<eng::Text>();
  screen->ShareButton = TextButton(screen->RoomIDObject, "Share", {250, 0}, {200, 110}, "Share", pal::kBlue,
                                   [screen] { screen->ShareCode(); }, 40)
                            ->GetComponent<eng::Button>();
  screen->RoomIDObject->SetActive(false);
}

// Start (the private room's owner), the cancel buttons and the join-failed window.
void buildButtons(eng::GameObject* view, WaitingScreen* screen) {
  screen->startButtonPrivate = TextButton(view, "Start", {-210, -830}, {380, 130}, "Start", pal::kGreen,
                                          [screen] { screen->StartGamePrivate(); }, 50);
  screen->startButtonPrivate->SetActive(false);
  screen->CancelButton = TextButton(view, "Leave", {210, -830}, {380, 130}, "Cancel", pal::kRed, [screen] {
    screen->CancelWaitingForPlayer();
    screen->matchPlayersCanvas->SetActive(false);
  }, 50);
  screen->CancelButton->SetActive(false);
  screen->cancelGameButton = TextButton(view, "Cancel", {0, -830}, {420, 130}, "Cancel", pal::kRed,
                                        [screen] { screen->cancelMatching(); }, 50);
  screen->cancellingText = Label(view, "Cancelling", {0, -830}, {700, 130}, "Cancelling...", 46, pal::kWhite, true);
  screen->cancellingText->SetActive(false);
  screen->FailedToJoinRoomWindow = parts::MessageDialog(view, "JoinFailed", "Could not join",
                                                        "The room is full, closed or gone.", "OK",
                                                        [screen] { screen->CloseJoinFailed(); });
}

}  // namespace

// Parts are made in drawing order, top to bottom of the screen.
WaitingScreen* BuildMatchPlayers(eng::GameObject* canvas) {
  auto* holder = Node(canvas, "MatchPlayers", {0, 0}, {1080, 1920});
  holder->transform().Stretch();
  auto* screen = holder->AddComponent<WaitingScreen>();
  auto* opener = holder->AddComponent<SetMyData>();
  opener->waitingScreen = holder;

  auto* view = Node(holder, "Canvas", {0, 0}, {1080, 1920});
  view->transform().Stretch();
  AddImage(view, nullptr, pal::kBackground, true);
  view->AddComponent<RaiseWhenShown>();  // over the configuration window that opened it
  screen->matchPlayersCanvas = view;
  screen->playerJoin = AddSound(view, art::Sound(art::SoundKind::Coin));
  screen->playerLeft = AddSound(Node(view, "LeftSound", {0, 0}, {1, 1}), art::Sound(art::SoundKind::PlayerLeft));

  buildTopBar(view, screen, opener);
  buildCoins(view, screen);
  buildLocalPlayer(view, screen, opener);
  Label(view, "Versus", {0, 80}, {300, 100}, "VS", 72, pal::kGold, true);
  buildOpponentSlots(view, screen);
  buildNotices(view, screen);
  buildRoomCode(view, screen);
  buildButtons(view, screen);
  view->SetActive(false);
  return screen;
}

}  // namespace rooms_scene
