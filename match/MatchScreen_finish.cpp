// Finishing, ranking, prizes, members leaving, the finish window, leaving the match, player
// information, friend requests, sharing and the tip and chat buttons.
#include <algorithm>
#include <filesystem>

#include "match/BoardLink.h"
#include "match/ChatWindowController.h"
#include "match/FriendAcceptance.h"
#include "match/GameFinishWindowController.h"
#include "match/MatchScreen.h"
#include "match/GameManager.h"
#include "match/MatchCoins.h"
#include "match/MatchHooks.h"
#include "match/MatchSessionLink.h"
#include "match/MatchObserver.h"
#include "match/PlayerAvatarController.h"
#include "match/PlayerInfoController.h"
#include "match/PlayerObject.h"
#include "match/RoomLink.h"
#include "match/ServiceCalls.h"
#include "match/StaticStrings.h"

namespace {
void SetKeepAliveLong() {
  if (auto* rt = match::Realtime()) rt->SetKeepAliveInBackground(StaticStrings::realtimeKeepAliveLong);
}
void ShowInterstitial() {
  auto& hooks = MatchHooks::Current();
  if (hooks.showInterstitial) hooks.showInterstitial();
}
}  // namespace

void MatchScreen::FinishedGame() {
  if (currentPlayerIndex < 0 || currentPlayerIndex >= seatCount()) return;
  const std::string id = playerObjects[size_t(currentPlayerIndex)]->id;
  SetFinishGame(id, id == myId);
}

// Shows a seat's finish with the place the match model gave it.
void MatchScreen::SetFinishGame(const std::string& id, bool me, bool announce) {
  if (me && iFinished) return;
  const int seat = GetPlayerPosition(id);
  if (seat < 0) {
    eng::Log("Finish for unknown seat ignored: " + id);
    return;
  }
  // A seat is shown finished once; a seat whose player left gets no place.
  if (!shownInPlay(seat)) {
    eng::Log("Finish ignored, seat is not playing: " + id);
    return;
  }
  const int place = placeOf(seat);
  if (place == 0) {
    match::Disagree("seat " + std::to_string(seat) + " finished on the screen without a place in the model");
    return;
  }
  auto player = playerObjects[size_t(seat)];
  eng::Log("SET FINISH");
  seatShown_[size_t(seat)] = Shown::Finished;
  countActivePlayers();
  // The ranking in the model's order, also when a finish is shown late.
  auto at = std::find_if(playersFinished.begin(), playersFinished.end(),
                         [&](const auto& p) { return placeOf(GetPlayerPosition(p->id)) > place; });
  playersFinished.insert(at, player);

  auto* panel = avatarOf(seat);
  if (panel) {
    panel->SetName("");
    panel->Active = false;
    panel->finished = true;
    if (place == 1) eng::SetActive(panel->Crown, true);
  }
  eng::SetActive(player->dice, false);

  if (me) {
    SetKeepAliveLong();
    iFinished = true;
    if (announce) match::SendRoomEvent(session::Finish{myId});
    eng::Log("set finish call finish turn");
    SendFinishTurn();
    if (place == 1 && WinSound) WinSound->Play();
    auto& gm = GameManager::Instance();
    match::PayPlacePrize(gm.local.myPlayerData, place, place == 1 ? firstPlacePrize : secondPlacePrize, setup_.type);
  } else if (currentPlayerIndex >= 0 && currentPlayerIndex < seatCount() &&
             playerObjects[size_t(currentPlayerIndex)]->isBot) {
    SendFinishTurn();
  }

  if (panel) panel->setPositionSprite(place);
  MatchObserver::Report(&MatchObserver::onFinish, seat, place);
  CheckPlayersIfShouldFinishGame();
}

// A remote human's place is shown when its own device says so (its finish event); until then
// the match is not over on this screen even when the model has decided it.
bool MatchScreen::remoteFinishToCome() const {
  for (int i = 0; i < seatCount(); ++i)
    if (i != myIndex && !playerObjects[size_t(i)]->isBot && shownInPlay(i) && hasFinished(i)) return true;
  return false;
}

// The match ends on this screen when the model has decided it and every place still to show
// is this device's own: the local player's, or a bot's last place.
void MatchScreen::CheckPlayersIfShouldFinishGame() {
  if (FinishWindowActive) return;
  auto* m = match::Model();
  if (m && m->over() && !remoteFinishToCome()) {
    if (CheckIfOtherPlayerIsBot()) AddBotToListOfWinners();
    StopAndFinishGame();
  } else if (iFinished) {
    eng::SetActive(TIPButtonObject, true);
  }
}

bool MatchScreen::CheckIfOtherPlayerIsBot() {
  for (int i = 0; i < seatCount(); ++i) {
    auto* panel = avatarOf(i);
    if (playerObjects[size_t(i)]->isBot && shownInPlay(i) && hasFinished(i)) {
      if (panel) panel->finished = true;
      return true;
    }
  }
  return false;
}

// Bots that the model placed last take their places without a badge or a payment.
void MatchScreen::AddBotToListOfWinners() {
  auto* m = match::Model();
  if (!m) return;
  for (int i : m->ranking())
    if (i < seatCount() && playerObjects[size_t(i)]->isBot && shownInPlay(i)) {
      seatShown_[size_t(i)] = Shown::Finished;
      playersFinished.push_back(playerObjects[size_t(i)]);
      MatchObserver::Report(&MatchObserver::onFinish, i, placeOf(i));
    }
  countActivePlayers();
}

void MatchScreen::StopAndFinishGame() {
  StopTimers();
  SetFinishGame(myId, true);
  ShowGameFinishWindow();
}

void MatchScreen::ShowGameFinishWindow() {
  if (FinishWindowActive) return;
  FinishWindowActive = true;
  std::vector<std::shared_ptr<PlayerObject>> others;
  for (int i = 0; i < seatCount(); ++i) {
    auto* panel = avatarOf(i);
    if (panel && panel->Active && !panel->finished) others.push_back(playerObjects[size_t(i)]);
  }
  if (GameFinishWindow)
    if (auto* fw = GameFinishWindow->GetComponent<GameFinishWindowController>())
      fw->showWindow(playersFinished, others, firstPlacePrize, secondPlacePrize);
  showFairDice();
  MatchObserver::Report(&MatchObserver::onMatchOver);
}

void MatchScreen::showFairDice() {
  if (GameFinishWindow)
    if (auto* fw = GameFinishWindow->GetComponent<GameFinishWindowController>())
      fw->setFairDice(fairDice_.refereed() ? fairDice_.Summary() : std::string());
}

void MatchScreen::setPlayerDisconnected(int seat) {
  --requiredToStart;
  auto* session = match::Session();
  const model::MatchModel* m = session ? &session->model() : nullptr;
  if (m && seat >= 0 && seat < m->seatCount() && !m->seat(seat).left)
    match::Fed("the leave of seat " + std::to_string(seat), session->Leave(seat));
  if (FinishWindowActive) return;
  if (seat < 0 || seat >= seatCount()) return;
  // A seat leaves play once: a repeated notice for a seat already gone changes nothing.
  const bool wasPlaying = shownInPlay(seat);
  if (wasPlaying) seatShown_[size_t(seat)] = Shown::Left;
  countActivePlayers();
  eng::Log("Active players: " + std::to_string(ActivePlayersInRoom));
  if (wasPlaying && seat == currentPlayerIndex && m && !m->over()) {
    setCurrentPlayerIndex(seat);
    if (AllPlayersReady) SetTurn();
  }
  auto& player = *playerObjects[size_t(seat)];
  if (auto* panel = avatarOf(seat)) panel->PlayerLeftRoom();
  eng::SetActive(player.dice, false);
  if (wasPlaying)
    for (auto* pawn : player.pawns) match::SendPawnHome(pawn);
}

void MatchScreen::LeaveGame(bool finishWindow) {
  if (iFinished && !finishWindow) {
    ShowGameFinishWindow();
    return;
  }
  if (leaving_) return;  // the menu is already on its way
  leaving_ = true;
  auto& store = device().store();
  store.SetInt("GamesPlayed", store.GetInt("GamesPlayed", 1) + 1);
  store.Save();
  SetKeepAliveLong();
  ShowInterstitial();
  if (auto* rt = match::Realtime(); rt && rt->InRoom()) rt->LeaveRoom();
  auto& hooks = MatchHooks::Current();
  if (hooks.clearHubRoomOwner) hooks.clearHubRoomOwner();
  auto& gm = GameManager::Instance();
  gm.choice.roomOwner = false;
  gm.resetAllData();
  // On the next frame: a press may come from outside the frame loop, where a load would
  // destroy the pressed button at once.
  auto* dev = &device();
  dev->Post([dev] { dev->LoadScene("MenuScene"); });
}

void MatchScreen::ButtonClick(const std::string& id) {
  if (seatCount() == 0) return;
  int seat = GetPlayerPosition(id);
  if (seat < 0) seat = 0;
  infoPlayerId = id;
  auto* panel = avatarOf(seat);
  if (panel && !panel->Active) return;
  auto& p = *playerObjects[size_t(seat)];
  if (PlayerInfoWindow)
    if (auto* info = PlayerInfoWindow->GetComponent<PlayerInfoController>()) info->ShowPlayerInfo(p.avatar, p.name, p.data);
}

void MatchScreen::AddFriendButtonClick() {
  if (PlayerObject::IsBotId(infoPlayerId)) {
    eng::Log("Add Friend - It's bot!");
    eng::SetActive(addedFriendWindow, true);
    return;
  }
  const std::string asked = infoPlayerId;
  const int askedSeat = GetPlayerPosition(asked);
  const std::string askedName = askedSeat >= 0 ? playerObjects[size_t(askedSeat)]->name : std::string();
  std::weak_ptr<int> life = life_;
  match::AddFriendRequest(
      asked,
      [this, life, asked, askedName] {
        if (life.expired()) return;
        friendrequest::Sent::Of(device()).Asked(asked, askedName);  // "Friend added!" once accepted
        match::SendRoomEvent(session::FriendRequest{myId, GameManager::Instance().local.nameMy, asked});
        eng::SetActive(addedFriendWindow, true);
        eng::Log("Added friend successfully");
      },
      [this, life](const std::string& code) {
        eng::Log("Error adding friend: " + code);
        if (!life.expired()) eng::SetActive(addFriendFailedWindow, true);
      });
}

void MatchScreen::TIPButton() {
  if (TIPObject) TIPObject->SetActive(!TIPObject->activeSelf());
}

void MatchScreen::ShowHideChatWindow() {
  if (!ChatWindow) return;
  bool show = !ChatWindow->activeSelf();
  ChatWindow->SetActive(show);
  ChatWindowController::SetButtonText(ChatButton, show ? "X" : "CHAT");
}

void MatchScreen::SocialShare() {
  if (device().store().GetString("LoggedType", "") != "Facebook") return;
  match::ShareLink(StaticStrings::StorePageAddress(), StaticStrings::facebookShareLinkTitle, "",
                   [](const match::ShareLinkOutcome& r) {
                     if (!r.ok) {
                       eng::Log("ShareLink Error: " + r.error);
                     } else if (!r.postId.empty()) {
                       eng::Log(r.postId);
                     } else {
                       GameManager::Instance().local.myPlayerData.ServerAction("Share reward", {"claimShareReward", {}, {}, {}});
                       eng::Log("ShareLink success!");
                     }
                   });
}

void MatchScreen::ShareScreenShot() {
  namespace fs = std::filesystem;
  auto folder = MatchHooks::Current().persistentDataPath;
  fs::path path = folder.empty() ? fs::path("ScreenshotLudo.png") : fs::path(folder) / "ScreenshotLudo.png";
  std::error_code ec;
  fs::remove(path, ec);
  if (!device().CaptureScreenshot(path.string())) {
    eng::Log("Screenshot failed");
    return;
  }
  StartCoroutine(shareScreenshotRoutine(path.string(),
                                        StaticStrings::ShareScreenShotText + " " + StaticStrings::StorePageAddress()));
}

eng::Routine MatchScreen::shareScreenshotRoutine(std::string path, std::string text) {
  std::error_code ec;
  while (!std::filesystem::exists(path, ec)) co_await eng::WaitForSeconds(0.05f);
  match::SharePicture(path, text);
}
