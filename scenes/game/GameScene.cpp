#include "scenes/game/GameScene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

#include "accounts/StaticGameVariablesController.h"
#include "board/BoardController.h"
#include "match/ChatWindowController.h"
#include "match/DialogGUIController.h"
#include "match/GameFinishWindowController.h"
#include "match/MatchScreen.h"
#include "match/FriendRequestDialog.h"
#include "match/PlayerAvatarController.h"
#include "match/PlayerInfoController.h"
#include "match/SeatClock.h"
#include "match/StartCountdown.h"
#include "match/Toast.h"
#include "art/art.h"
#include "scenes/board/board_geometry.h"
#include "scenes/board/board_layout.h"
#include "scenes/game/ui.h"
#include "scenes/widgets/player_info.h"

namespace game_scene {

namespace {

using eng::Color;
using eng::GameObject;
using eng::Vector2;
using namespace ui;
namespace pal = ui::palette;

// Around y = 20 the board reaches from -500 to 540, which leaves 50 units to the seat panels,
// whose near edges are at -550 and 590.
constexpr float kBoardSide = 1040;
constexpr float kBoardY = 20;
// Screen seats go clockwise from the local player at the bottom left, as the pawns travel.
constexpr std::array<Vector2, 4> kSeatCentre = {{{-270, -650}, {-270, 690}, {270, 690}, {270, -650}}};
constexpr Vector2 kSeatSize{520, 200};

// These two tests mirror a seat's layout: left or right decides the side of avatar and dice, top
// or bottom the direction in which the bubble opens.
bool leftSide(int s) { return s == 0 || s == 1; }
bool bottomRow(int s) { return s == 0 || s == 3; }

// A pop-in, hold and fade-out for windows and bubbles: shown while the state runs.
eng::Animator::State PopState(float length, bool hideAtEnd, const std::string& bodyName) {
  eng::Animator::State st;
  st.length = length;
  // The captures are copies, because the state is kept in an Animator long after this call has
  // returned.
  st.sample = [hideAtEnd, bodyName, length](GameObject& host, float t) {
    // The body is looked up by name at each sample, and a host without such a child is left alone.
    // A wrong name therefore shows no error, only a window that never appears.
    GameObject* body = host.Find(bodyName);
    if (!body) return;
    // Only the child is switched on and off; the host, which carries the Animator, stays active.
    bool visible = !(hideAtEnd && t >= length);
    body->SetActive(visible);
    float grow = std::min(1.f, t / 0.15f);
    // The scale grows from 0.6 to 1 in the first 0.15 seconds. With hideAtEnd it also shrinks to 0
    // over the last 0.2: for a length of 3 it is 0.5 at t = 2.9. Without hideAtEnd the body stays
    // at full size when the state ends.
    float s = hideAtEnd && t > length - 0.2f ? std::max(0.f, (length - t) / 0.2f) : 0.6f + 0.4f * grow;
    body->transform().localScale = {s, s, 1};
  };
  return st;
}

eng::Animator::State HideState(const std::string& bodyName) {
  eng::Animator::State st;
  st.length = 0.2f;
  st.sample = [bodyName](GameObject& host, float t) {
    GameObject* body = host.Find(bodyName);
    if (!body) return;
    // Starts at full size whatever the current scale is and reaches 0 at 0.2 seconds. The body
    // keeps the scale 0 once hidden; PopState sets it anew when the body is shown again.
    float s = std::max(0.f, 1.f - t / 0.2f);
    body->transform().localScale = {s, s, 1};
    if (t >= 0.2f) body->SetActive(false);
  };
  return st;
}

// The objects of one seat that are needed after BuildSeat returns: BuildBoardAndSeats copies them
// into the controller's arrays, and BuildChat uses the bubble of seat 0.
struct Seat {
  GameObject* panel = nullptr;
  GameObject* timer = nullptr;
  GameObject* bubble = nullptr;
  GameObject* bubbleText = nullptr;
  GameObject* bubbleImage = nullptr;
  GameObject* avatarButton = nullptr;
  GameObject* dice = nullptr;
  GameObject* diceBackground = nullptr;
};

Seat BuildSeat(GameObject* canvas, int s, MatchScreen* gui, board_scene::BoardObjects& board) {
  Seat seat;
  const bool left = leftSide(s);
  const float side = left ? 1.f : -1.f;  // avatar on the outer side
  auto* root = Node(canvas, "Seat" + std::to_string(s), kSeatCentre[size_t(s)], kSeatSize);

  seat.panel = Node(root, "Panel", {0, 0}, kSeatSize);
  auto* body = Panel(seat.panel, "Body", {0, 0}, kSeatSize, pal::kPanel, 40);
  auto* panelCtl = seat.panel->AddComponent<PlayerAvatarController>();
  panelCtl->MainObject = body;

  // The clock ring stays inside the screen on the outer side; the name keeps between the ring
  // and the dice.
  const Vector2 avatarPos{-168 * side, 0};
  seat.timer = Node(body, "Timer", avatarPos, {178, 178});
  auto* clock = AddImage(seat.timer, art::Ring(178, 13, pal::kGold));
  clock->fillMethod = eng::FillMethod::Radial360;
  clock->fillClockwise = true;
  auto* timerCtl = seat.timer->AddComponent<SeatClock>();
  timerCtl->timer = clock;
  timerCtl->audioSources = {AddSound(seat.timer, art::Sound(art::SoundKind::LowTime))};
  timerCtl->GUIController = gui->gameObject();
  timerCtl->myTimer = s == 0;  // only the local player's clock ends a turn
  seat.timer->SetActive(false);

  auto* avatar = Node(body, "Avatar", avatarPos, {148, 148});
  AddImage(avatar, art::BotAvatar(), {1, 1, 1, 1}, true);
  seat.avatarButton = avatar;
  AddButton(avatar, nullptr);

  auto* leftRoom = Picture(body, "LeftRoom", avatarPos, {142, 142}, art::LeftRoom());
  leftRoom->SetActive(false);
  auto* crown = Picture(body, "Crown", {avatarPos.x, 105}, {110, 82}, art::Crown());
  crown->SetActive(false);
  auto* badge = Picture(body, "Position", {avatarPos.x + 58 * side, -58}, {76, 76}, art::PlaceBadge(1));
  badge->SetActive(false);
  auto* name = FitOneLine(Label(body, "Name", {25 * side, 0}, {196, 150}, "", 29, pal::kWhite, true));
  // Screen seat 0 is always this device's player: marked, as a bot may wear the same avatar.
  if (s == 0) {
    auto* you = Panel(body, "You", {avatarPos.x, -88}, {96, 40}, pal::kGold, 18);
    you->GetComponent<eng::Image>()->raycastTarget = false;
    Label(you, "Text", {0, 0}, {90, 38}, "You", 28, pal::kInk, true);
  }

  panelCtl->Name = name;
  panelCtl->Avatar = avatar;
  panelCtl->Timer = seat.timer;
  panelCtl->leftRoomObject = leftRoom;
  panelCtl->Crown = crown;
  panelCtl->Position = badge;
  // Over the name while the seat's device is reconnecting.
  auto* away = Panel(body, "Reconnecting", {25 * side, -52}, {196, 38}, pal::kInk, 16);
  away->GetComponent<eng::Image>()->raycastTarget = false;
  FitOneLine(Label(away, "Text", {0, 0}, {188, 34}, "reconnecting...", 22, pal::kGold, true));
  away->SetActive(false);
  panelCtl->Reconnecting = away;
  for (int p = 1; p <= 4; ++p) panelCtl->PositionSprites.push_back(art::PlaceBadge(p));
  panelCtl->PlayerLeftRoomAudio = AddSound(seat.panel, art::Sound(art::SoundKind::PlayerLeft));

  // The dice, on the inner side of the panel, over a background in the seat colour.
  auto dice = board_scene::BuildDice(canvas->device(), seat.panel, board, s);
  seat.dice = dice.root;
  seat.dice->transform().anchoredPosition = {188 * side, 0};
  seat.dice->transform().sizeDelta = {118, 118};
  seat.diceBackground = Panel(seat.dice, "Background", {0, 0}, {138, 138}, pal::kWhite, 28);
  seat.diceBackground->GetComponent<eng::Image>()->raycastTarget = false;
  seat.diceBackground->SetAsFirstSibling();
  board_scene::ConnectDice(board, s, seat.dice);

  // The chat bubble points at the avatar from the board's side.
  const float by = bottomRow(s) ? 190.f : -190.f;
  seat.bubble = Node(root, "ChatBubble", {-60 * side, by}, {380, 150});
  auto* bubbleBody = Node(seat.bubble, "Body", {0, 0}, {380, 150});
  art::BubbleTail tail = bottomRow(s) ? (left ? art::BubbleTail::BottomLeft : art::BubbleTail::BottomRight)
                                      : (left ? art::BubbleTail::TopLeft : art::BubbleTail::TopRight);
  AddImage(bubbleBody, art::ChatBubble(380, 125, pal::kWindow, tail));
  float textY = bottomRow(s) ? 12.f : -12.f;
  seat.bubbleText = Label(bubbleBody, "Text", {0, textY}, {340, 110}, "", 32, pal::kInk, true);
  seat.bubbleImage = Picture(bubbleBody, "Emoji", {0, textY}, {100, 100}, nullptr);
  seat.bubbleImage->SetActive(false);
  bubbleBody->SetActive(false);
  auto* anim = seat.bubble->AddComponent<eng::Animator>();
  anim->states["MessageBubbleAnimation"] = PopState(3.0f, true, "Body");
  return seat;
}

// Returns the panel and gives the value label back through `text`, since the controller keeps
// both. `text` must not be null, because it is written without a check.
GameObject* BuildPrize(GameObject* parent, const std::string& name, Vector2 pos, int place, GameObject** text) {
  auto* panel = Panel(parent, name, pos, {300, 110}, pal::kPanel, 34);
  Picture(panel, "Badge", {-104, 0}, {84, 84}, art::PlaceBadge(place));
  Picture(panel, "Coin", {-30, 0}, {54, 54}, art::Icon(art::IconKind::Coin));
  *text = Label(panel, "Value", {80, 0}, {150, 90}, "0", 40, pal::kGold, true, eng::TextAnchor::MiddleLeft);
  return panel;
}

// A template for the chat window, which receives the function itself and not a ready button. Each
// call makes a new button, with its text empty and no action set.
eng::GameObject* MakeTextButton(GameObject* parent) {
  auto* go = Panel(parent, "ChatText", {0, 0}, {290, 76}, pal::kBlue, 26);
  AddButton(go, nullptr);
  auto* label = Node(go, "Text", {0, 0}, {274, 70});
  AddText(label, "", 28, pal::kWhite, true);
  return go;
}

eng::GameObject* MakeEmojiButton(GameObject* parent) {
  auto* go = Node(parent, "ChatEmoji", {0, 0}, {116, 116});
  auto* img = AddImage(go, nullptr, {1, 1, 1, 1}, true);
  // The picture is still empty here; when one is set, it keeps its proportions inside the square
  // button.
  img->preserveAspect = true;
  AddButton(go, nullptr);
  return go;
}


// What the parts of the match screen are built into.
struct Screen {
  GameObject* canvas = nullptr;
  GameObject* guiObject = nullptr;
  MatchScreen* gui = nullptr;
  board_scene::BoardObjects board;
  std::array<Seat, 4> seats;
};

// The board and the four seat panels; screen seat s plays the board's colour slot s.
void BuildBoardAndSeats(eng::Device& device, Screen& sc) {
  auto* canvas = sc.canvas;
  auto* gui = sc.gui;
  auto* boardHolder = Node(canvas, "BoardHolder", {0, kBoardY}, {kBoardSide, kBoardSide});
  sc.board = board_scene::BuildBoard(device, boardHolder);
  auto& board = sc.board;
  gui->ludoBoard = board.picture;
  board.controller->GameGui = sc.guiObject;

  auto& seats = sc.seats;
  for (int s = 0; s < 4; ++s) seats[size_t(s)] = BuildSeat(canvas, s, gui, board);
  for (size_t s = 0; s < 4; ++s) {
    auto& seat = seats[s];
    gui->Players[s] = seat.panel;
    gui->PlayersTimers[s] = seat.timer;
    gui->PlayersChatBubbles[s] = seat.bubble;
    gui->PlayersChatBubblesText[s] = seat.bubbleText;
    gui->PlayersChatBubblesImage[s] = seat.bubbleImage;
    gui->PlayersAvatarsButton[s] = seat.avatarButton;
    gui->PlayersDices[s] = seat.dice;
    gui->HomeLockObjects[s] = board.homeLocks[s];
    gui->diceBackgrounds[s] = seat.diceBackground;
    // The three lists are filled in the same order, so index i means the same pawn in each: the
    // pawn object, its single head and its joint head.
    for (size_t i = 0; i < 4; ++i) {
      gui->PlayersPawns[s].objectsArray.push_back(board.pawnObjects[s][i]);
      gui->playersPawnsColors[s].objectsArray.push_back(board.pawnTops[s][i]);
      gui->playersPawnsMultiple[s].objectsArray.push_back(board.pawnTopsMultiple[s][i]);
    }
  }
}

// Leave, the two prizes and the tip button; returns the leave confirmation, made here so that
// it sits where it always did among the screen's objects.
GameObject* BuildTopBar(Screen& sc) {
  auto* canvas = sc.canvas;
  auto* gui = sc.gui;
  // Tied to the top edge of the canvas, so the bar keeps its distance from that edge on screens of
  // other heights.
  auto* top = Anchored(canvas, "TopBar", {0.5f, 1.f}, {0, -80}, {1080, 140});
  // Only the empty shell is made here, because the leave button's action needs the pointer.
  // BuildLeaveConfirmation fills it in later.
  auto* confirm = Dimmer(canvas, "LeaveConfirm");
  IconButton(top, "LeaveButton", {-460, 0}, {110, 110}, art::Icon(art::IconKind::Exit), [gui, confirm] {
    // A player with a place sees the result first; anybody else is asked before forfeiting.
    if (gui->iFinished)
      gui->LeaveGame(false);
    else
      confirm->SetActive(true);
  });
  // BuildPrize writes the value labels into these two pointers, which are then stored beside their
  // panels.
  GameObject* firstText = nullptr;
  GameObject* secondText = nullptr;
  gui->firstPrizeObject = BuildPrize(top, "FirstPrize", {-130, 0}, 1, &firstText);
  gui->SecondPrizeObject = BuildPrize(top, "SecondPrize", {190, 0}, 2, &secondText);
  gui->firstPrizeText = firstText;
  gui->secondPrizeText = secondText;
  gui->TIPButtonObject = IconButton(top, "TipButton", {460, 0}, {110, 110}, art::Icon(art::IconKind::Tip), [gui] { gui->TIPButton(); });
  // Hidden at first, as is the panel it belongs to, whose text speaks to a player who already has
  // a place.
  gui->TIPButtonObject->SetActive(false);
  return confirm;
}

void BuildChat(Screen& sc) {
  auto* canvas = sc.canvas;
  auto* gui = sc.gui;
  auto& seats = sc.seats;
  auto* chatButton = Node(canvas, "ChatButton", {0, -860}, {230, 110});
  AddImage(chatButton, art::RoundedRect(230, 110, 50, pal::kGreen), {1, 1, 1, 1}, true);
  AddButton(chatButton, [gui] { gui->ShowHideChatWindow(); });
  Picture(chatButton, "Icon", {-62, 0}, {80, 80}, art::Icon(art::IconKind::Chat));
  Label(chatButton, "Text", {35, 0}, {130, 90}, "CHAT", 38, pal::kWhite, true);
  gui->ChatButton = chatButton;

  auto* chatCtlObject = Node(canvas, "ChatController", {0, 0}, {1080, 1920});
  auto* chat = chatCtlObject->AddComponent<ChatWindowController>();
  // Over the board, between the seats' rows: one's own seat and dice stay in sight.
  auto* chatWindow = Panel(chatCtlObject, "ChatWindow", {0, 20}, {1000, 1000}, pal::kWindow, 44);
  Label(chatWindow, "Title", {0, 440}, {900, 80}, "Quick chat", 44, pal::kInk, true);
  auto* grid = Node(chatWindow, "Texts", {0, 175}, {960, 360});
  auto* emojis = Node(chatWindow, "Emojis", {0, -230}, {960, 280});
  auto arrow = [chatWindow](const char* name, eng::Vector2 at, const char* caption, std::function<void()> press) {
    return TextButton(chatWindow, name, at, {90, 70}, caption, pal::kInk, std::move(press))->GetComponent<eng::Button>();
  };
  chat->textPrevious = arrow("TextsPrevious", {-420, -25}, "<", [chat] { chat->PreviousTextPage(); });
  chat->textNext = arrow("TextsNext", {420, -25}, ">", [chat] { chat->NextTextPage(); });
  chat->emojiPrevious = arrow("EmojisPrevious", {-420, -420}, "<", [chat] { chat->PreviousEmojiPage(); });
  chat->emojiNext = arrow("EmojisNext", {420, -420}, ">", [chat] { chat->NextEmojiPage(); });
  chat->gridView = grid;
  chat->horizontalEmojiView = emojis;
  chat->ChatMessageButtonTemplate = MakeTextButton;
  chat->ChatEmojiButtonTemplate = MakeEmojiButton;
  chat->ChatButton = chatButton;
  chat->chatWindow = chatWindow;
  chat->myChatBubble = seats[0].bubble;
  chat->myChatBubbleText = seats[0].bubbleText;
  chat->myChatBubbleImage = seats[0].bubbleImage;
  chat->emojiSprites = art::Emojis();
  chat->textColumns = 3;
  chat->textRows = 4;
  chat->textCell = {310, 88};
  chat->emojiColumns = 6;
  chat->emojiRows = 2;
  chat->emojiCell = {130, 130};
  chatWindow->SetActive(false);
  gui->ChatWindow = chatWindow;
  gui->emojiSprites = art::Emojis();
}

void BuildTipPanel(Screen& sc) {
  auto* gui = sc.gui;
  auto* tip = Panel(sc.canvas, "TipPanel", {0, 560}, {820, 220}, pal::kWindow, 36);
  Label(tip, "Text", {0, 0}, {760, 190},
        "You have your place! Watch the others finish, or leave: your prize is already paid.", 34, pal::kInk);
  // The whole panel is a button and calls the same method as the tip button in the top bar.
  AddButton(tip, [gui] { gui->TIPButton(); });
  tip->SetActive(false);
  gui->TIPObject = tip;
}

void BuildPlayerInfo(Screen& sc) {
  auto* gui = sc.gui;
  auto* infoObject = Node(sc.canvas, "PlayerInfo", {0, 0}, {1080, 1920});
  auto* info = infoObject->AddComponent<PlayerInfoController>();
  widgets::BuildPlayerInfo(infoObject, info, [gui] { gui->AddFriendButtonClick(); }, nullptr);
  gui->PlayerInfoWindow = infoObject;
}

// The notices after a friend request was sent ("Request sent") or accepted ("Friend added!"), or
// refused by the backend; the friend-request dialog uses the last two.
GameObject* BuildAddedFriendNotice(Screen& sc) {
  auto* added = Dimmer(sc.canvas, "AddedFriendWindow");
  auto* addedPanel = Panel(added, "Panel", {0, 0}, {760, 400}, pal::kWindow, 40);
  Picture(addedPanel, "Icon", {0, 100}, {110, 110}, art::Icon(art::IconKind::FriendAdd));
  Label(addedPanel, "Text", {0, -10}, {680, 90}, "Friend added!", 44, pal::kInk, true);
  TextButton(addedPanel, "Ok", {0, -130}, {260, 100}, "OK", pal::kGreen, [added] { added->SetActive(false); });
  added->SetActive(false);
  // The asking side is told its request went out; the friendship is made when the other accepts.
  auto* sent = Dimmer(sc.canvas, "FriendRequestSentWindow");
  auto* sentPanel = Panel(sent, "Panel", {0, 0}, {760, 440}, pal::kWindow, 40);
  Picture(sentPanel, "Icon", {0, 120}, {110, 110}, art::Icon(art::IconKind::FriendAdd));
  Label(sentPanel, "Text", {0, 20}, {680, 70}, "Request sent", 44, pal::kInk, true);
  Label(sentPanel, "Line", {0, -50}, {680, 60}, "You become friends when it is accepted.", 32, pal::kInk);
  TextButton(sentPanel, "Ok", {0, -150}, {260, 100}, "OK", pal::kGreen, [sent] { sent->SetActive(false); });
  sent->SetActive(false);
  sc.gui->addedFriendWindow = sent;
  // What the player sees instead when the backend did not make the friendship.
  auto* failed = Dimmer(sc.canvas, "AddFriendFailedWindow");
  auto* failedPanel = Panel(failed, "Panel", {0, 0}, {760, 400}, pal::kWindow, 40);
  Label(failedPanel, "Text", {0, 40}, {680, 150}, "Could not add the friend. Try again later.", 40, pal::kInk, true);
  TextButton(failedPanel, "Ok", {0, -130}, {260, 100}, "OK", pal::kGreen, [failed] { failed->SetActive(false); });
  failed->SetActive(false);
  sc.gui->addFriendFailedWindow = failed;
  return added;
}

void BuildFriendRequestDialog(Screen& sc, GameObject* added) {
  auto* inviteObject = Node(sc.canvas, "InvitationDialog", {0, 0}, {1080, 1920});
  auto* invite = inviteObject->AddComponent<FriendRequestDialog>();
  auto* inviteAnim = inviteObject->AddComponent<eng::Animator>();
  inviteAnim->states["AddFriendAnimation"] = PopState(0.25f, false, "Panel");
  inviteAnim->states["InvitationDialogHide"] = HideState("Panel");
  auto* invitePanel = Panel(inviteObject, "Panel", {0, 150}, {860, 420}, pal::kWindow, 40);
  Picture(invitePanel, "Icon", {0, 130}, {100, 100}, art::Icon(art::IconKind::Friends));
  invite->text = Label(invitePanel, "Text", {0, 10}, {780, 110}, "", 40, pal::kInk, true);
  invite->acceptButton = TextButton(invitePanel, "Accept", {-190, -130}, {320, 100}, "Accept", pal::kGreen,
                                    [invite] { invite->accept(); });
  invite->rejectButton = TextButton(invitePanel, "Reject", {190, -130}, {320, 100}, "Reject", pal::kRed,
                                    [invite] { invite->hideDialog("rejected"); });
  invite->okButton = TextButton(invitePanel, "Ok", {0, -130}, {260, 100}, "OK", pal::kBlue, [invite] { invite->hideDialog("ok"); });
  invite->okButton->SetActive(false);
  invite->animator = inviteAnim;
  invite->addedFriendWindow = added;
  invite->addFriendFailedWindow = sc.gui->addFriendFailedWindow;
  invitePanel->SetActive(false);
  sc.gui->invitiationDialog = inviteObject;
}

void BuildFinishWindow(Screen& sc) {
  auto* gui = sc.gui;
  auto* finishObject = Node(sc.canvas, "FinishWindow", {0, 0}, {1080, 1920});
  auto* finish = finishObject->AddComponent<GameFinishWindowController>();
  auto* finishWindow = Dimmer(finishObject, "Window");
  auto* finishPanel = Panel(finishWindow, "Panel", {0, 0}, {940, 1300}, pal::kWindow, 48);
  Label(finishPanel, "Title", {0, 560}, {860, 100}, "Results", 64, pal::kInk, true);
  for (int r = 0; r < 4; ++r) {
    auto* row = Node(finishPanel, "Row" + std::to_string(r), {0, 390.f - 190.f * float(r)}, {860, 170});
    auto* highlight = Panel(row, "Highlight", {0, 0}, {860, 170}, pal::kGold, 34);
    highlight->GetComponent<eng::Image>()->raycastTarget = false;
    auto* badge = Picture(row, "Place", {-360, 0}, {110, 110}, art::PlaceBadge(r + 1));
    auto* avatar = Node(row, "Avatar", {-220, 0}, {140, 140});
    AddImage(avatar, art::BotAvatar());
    auto* nameText = FitOneLine(Label(row, "Name", {30, 0}, {330, 120}, "", 40, pal::kInk, true, eng::TextAnchor::MiddleLeft));
    finish->AvatarsMain.push_back(row);
    finish->AvatarsImage.push_back(avatar);
    finish->Names.push_back(nameText);
    finish->Backgrounds.push_back(highlight);
    finish->placeIndicators.push_back(badge);
    if (r < 2) {
      auto* prize = Node(row, "Prize", {320, 0}, {220, 100});
      Picture(prize, "Coin", {-75, 0}, {60, 60}, art::Icon(art::IconKind::Coin));
      auto* value = Label(prize, "Value", {30, 0}, {150, 80}, "0", 38, pal::kInk, true, eng::TextAnchor::MiddleLeft);
      finish->PrizeMainObjects.push_back(prize);
      finish->prizeText.push_back(value);
    }
  }
  // A refereed match's dice, checked on this device once the referee revealed its seed.
  finish->fairDiceText = Label(finishPanel, "FairDice", {0, -380}, {860, 180}, "", 30, pal::kInk, false);
  finish->fairDiceText->SetActive(false);
  TextButton(finishPanel, "Share", {-300, -540}, {260, 110}, "Share", pal::kBlue, [gui] { gui->ShareScreenShot(); });
  TextButton(finishPanel, "Post", {0, -540}, {260, 110}, "Post", pal::kBlue, [gui] {
    // Posting goes to the player's social network: a guest is told so, not left with nothing.
    if (gui->device().store().GetString("LoggedType", "") != "Facebook")
      return match::ShowToast(gui->device(), "Log in with a social account to post");
    gui->SocialShare();
  });
  TextButton(finishPanel, "Leave", {300, -540}, {260, 110}, "Leave", pal::kRed, [gui] { gui->LeaveGame(true); });
  finish->Window = finishWindow;
  finishWindow->SetActive(false);
  gui->GameFinishWindow = finishObject;
}

// Asked before a player without a place forfeits; drawn on top of everything.
// A player's first match starts with a word on how to play; it goes with "Got it" or after a
// while, and does not come again (the device counts the matches played, "GamesPlayed").
class FirstMatchHint : public eng::Component {
 public:
  static constexpr float kSeconds = 12;
  eng::GameObject* hint = nullptr;
  void Start() override {
    const bool first = device().store().GetInt("GamesPlayed", 1) <= 1;
    eng::SetActive(hint, first);
    if (first) Invoke("HideHint", kSeconds, [this] { eng::SetActive(hint, false); });
  }
};

void BuildFirstMatchHint(Screen& sc) {
  auto* holder = Node(sc.canvas, "FirstMatchHint", {0, 0}, {1, 1});
  auto* hint = holder->AddComponent<FirstMatchHint>();
  // Over the board's lower part, clear of the seats and their dice; only "Got it" takes a press.
  auto* panel = Panel(holder, "Panel", {0, -330}, {900, 250}, pal::kWindow, 36);
  panel->GetComponent<eng::Image>()->raycastTarget = false;
  Label(panel, "Text", {0, 40}, {840, 130},
        "Tap your dice when it is your turn. A 6 brings a pawn out; stars are safe squares. \"How to play\" in the menu says more.",
        32, pal::kInk);
  TextButton(panel, "GotIt", {0, -75}, {220, 70}, "Got it", pal::kGreen, [panel] { panel->SetActive(false); }, 32);
  hint->hint = panel;
  panel->SetActive(false);
}

// The count before the first turn, over the middle of the board (the home triangles), clear of
// the first-match hint below it; it takes no press.
void BuildStartCountdown(Screen& sc) {
  auto* holder = Node(sc.canvas, "StartCountdown", {0, kBoardY}, {1, 1});
  auto* countdown = holder->AddComponent<match::StartCountdown>();
  auto* disc = Picture(holder, "Panel", {0, 0}, {340, 340}, art::Circle(340, eng::Color::RGB(0x0b1f29, 0.86f)));
  Picture(disc, "Ring", {0, 0}, {340, 340}, art::Ring(340, 12, pal::kGold));
  auto* number = Label(disc, "Number", {0, 4}, {250, 240}, "", 180, pal::kWhite, true);
  countdown->panel = disc;
  countdown->number = number->GetComponent<eng::Text>();
  FitOneLine(number);
  countdown->tick = AddSound(holder, art::Sound(art::SoundKind::LowTime));
  disc->SetActive(false);
}

// Asked before a player without a place forfeits; drawn on top of everything.
void BuildLeaveConfirmation(Screen& sc, GameObject* confirm) {
  auto* gui = sc.gui;
  // The shell was made with the top bar, beneath all later windows. Moving it to the end puts it
  // over them, so this must run after they are built.
  confirm->SetAsLastSibling();
  auto* confirmPanel = Panel(confirm, "Panel", {0, 0}, {860, 460}, pal::kWindow, 40);
  Label(confirmPanel, "Text", {0, 80}, {780, 180}, "Leave the match? Your bid is lost.", 44, pal::kInk, true);
  TextButton(confirmPanel, "Yes", {-190, -130}, {320, 100}, "Leave", pal::kRed, [gui, confirm] {
    // Hidden before the match is left, so the question is gone whatever LeaveGame does next.
    confirm->SetActive(false);
    gui->LeaveGame(false);
  });
  TextButton(confirmPanel, "No", {190, -130}, {320, 100}, "Stay", pal::kGreen, [confirm] { confirm->SetActive(false); });
  confirm->SetActive(false);
}

void AddMatchSounds(Screen& sc) {
  auto* gui = sc.gui;
  auto* guiObject = sc.guiObject;
  // Each sound has its own source on the controller's object, so one can play without replacing
  // another's clip.
  gui->WinSound = AddSound(guiObject, art::Sound(art::SoundKind::Win));
  gui->myTurnSource = AddSound(guiObject, art::Sound(art::SoundKind::MyTurn));
  gui->oppoTurnSource = AddSound(guiObject, art::Sound(art::SoundKind::OpponentTurn));
  gui->ScreenShotController = guiObject;
}

}  // namespace

// Only stores the builder under the scene's name; nothing is made until the device loads that
// scene.
void RegisterGameScene(eng::Device& device) { device.RegisterScene(kSceneName, BuildGameScene); }

void BuildGameScene(eng::Device& device) {
  Screen sc;
  sc.canvas = device.CreateObject("Canvas");
  sc.canvas->transform().Stretch();
  auto* bg = Node(sc.canvas, "Background", {0, 0}, {1080, 1920});
  bg->transform().Stretch();
  AddImage(bg, nullptr, pal::kBackground, true);
  Panel(sc.canvas, "BoardFrame", {0, kBoardY}, {kBoardSide + 24, kBoardSide + 24}, pal::kBackgroundLight, 36);
  sc.guiObject = device.CreateObject("GUIController", sc.canvas);
  sc.gui = sc.guiObject->AddComponent<MatchScreen>();

  // The order of building is the order of drawing: later parts lie on top.
  BuildBoardAndSeats(device, sc);
  GameObject* confirm = BuildTopBar(sc);
  BuildStartCountdown(sc);
  BuildFirstMatchHint(sc);  // under the chat window and every other window
  BuildChat(sc);
  BuildTipPanel(sc);
  BuildPlayerInfo(sc);
  GameObject* added = BuildAddedFriendNotice(sc);
  BuildFriendRequestDialog(sc, added);
  BuildFinishWindow(sc);
  BuildLeaveConfirmation(sc, confirm);
  AddMatchSounds(sc);

  // The dialog holder outlives the scene; the next match's copy removes itself.
  device.CreateObject("DialogGUI")->AddComponent<DialogGUIController>();
}

}  // namespace game_scene
