#include "rooms/WaitingScreen.h"

#include <algorithm>

#include "accounts/CoinsText.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "match/Toast.h"
#include "online/OnlineHub.h"
#include "services/realtime.h"
#include "services/services.h"
#include "services/share.h"

namespace {

void Usable(eng::GameObject* go, bool on) {
  if (auto* b = go ? go->GetComponent<eng::Button>() : nullptr) b->interactable = on;
}

svc::IRealtime* Realtime(eng::Device& d) { return svc::DeviceServices(d).realtime.get(); }

void SetKeepAlive(eng::Device& d, float seconds) {
  if (auto* rt = Realtime(d)) rt->SetKeepAliveInBackground(seconds);
}

bool PrivateCreator() {
  auto& gm = GameManager::Instance();
  return gm.choice.type == MyGameType::Private && !gm.choice.JoinedByID;
}

bool IsMaster(eng::Device& d) {
  auto* rt = Realtime(d);
  return rt && rt->IsMasterClient();
}

const std::string kFetching = "Fetching...";

bool RoomFull() {
  auto& gm = GameManager::Instance();
  return gm.roster.currentPlayersCount >= gm.choice.requiredPlayers;
}

std::string Clock(int seconds) {
  std::string s = std::to_string(seconds % 60);
  return std::to_string(seconds / 60) + ":" + (s.size() < 2 ? "0" : "") + s;
}

}  // namespace

int WaitingScreen::RequiredPlayersFor(MyGameType type) { return RoomSeatsFor(type); }

void WaitingScreen::Awake() { GameManager::Instance().refs.waitingScreen = this; }

void WaitingScreen::OnDestroy() {
  auto& gm = GameManager::Instance();
  if (gm.refs.waitingScreen == this) gm.refs.waitingScreen = nullptr;
}

void WaitingScreen::setStartPrivateInteractable(bool interactable) { Usable(startButtonPrivate, interactable); }

// What the player waits for: an opponent, the friends the owner invites, or the owner's start.
void WaitingScreen::refreshWaitTexts() {
  auto& gm = GameManager::Instance();
  const bool isPrivate = gm.choice.type == MyGameType::Private;
  std::string line = StaticStrings::waitingForOpponent;
  if (isPrivate && !PrivateCreator()) line = "The host starts the match";
  else if (isPrivate) line = RoomFull() ? "Everyone is here. Press Start" : "Invite friends or share the code";
  else if (RoomFull()) line = "Everyone is here!";
  if (bubbleText) bubbleText->text = line;
  size_t invited = 0;  // the invited friends take the free seats in order
  for (size_t i = 0; i < slotTexts.size(); ++i) {
    if (!slotTexts[i]) continue;
    if (!isPrivate) slotTexts[i]->text = "Searching...";
    else if (!filled_[i] && invited < invited_.size()) {
      const std::string& name = invited_[invited++].second;
      slotTexts[i]->text = name.empty() ? "Invited" : "Invited " + name;
    }
    else slotTexts[i]->text = "Free seat";
  }
}

void WaitingScreen::markInvited(const std::string& accountId, const std::string& name) {
  if (accountId.empty()) return;
  for (auto& [id, shown] : invited_)
    if (id == accountId) return;
  invited_.emplace_back(accountId, name);
  refreshWaitTexts();
}

void WaitingScreen::Update() {
  if (!elapsedText || !matchPlayersCanvas || !matchPlayersCanvas->activeSelf()) return;
  const bool searching = GameManager::Instance().choice.type != MyGameType::Private && !cancelling_ && !RoomFull();
  eng::SetActive(elapsedText->gameObject(), searching);
  if (!searching) return;
  int seconds = int(device().realTimeAsDouble() - searchStartedAt_);
  if (seconds == shownSeconds_) return;
  shownSeconds_ = seconds;
  elapsedText->text = "Searching " + Clock(std::max(0, seconds));
}

void WaitingScreen::OnApplicationPause(bool paused) {
  if (auto* rt = Realtime(device())) rt->SendOutgoingCommands();
  eng::Log(paused ? "Application pause" : "Application resume");
}

void WaitingScreen::reset() {
  auto& gm = GameManager::Instance();
  const bool creator = PrivateCreator();
  CancelInvoke();
  cancelling_ = false;
  invited_.clear();
  eng::SetActive(cancellingText, false);
  searchStartedAt_ = device().realTimeAsDouble();
  shownSeconds_ = -1;
  Usable(startButtonPrivate, false);
  if (creator) {
    eng::Log("Timeout infinity");
    SetKeepAlive(device(), StaticStrings::realtimeKeepAliveLong);
  } else {
    eng::Log("Timeout 0.2s");
    SetKeepAlive(device(), StaticStrings::realtimeKeepAlive);
  }
  gm.choice.requiredPlayers = RequiredPlayersFor(gm.choice.type);
  eng::SetActive(RoomIDObject, creator);
  if (RoomIDText) RoomIDText->text = kFetching;
  if (ShareButton) ShareButton->interactable = false;
  eng::SetActive(CancelButton, false);
  eng::SetActive(startButtonPrivate, creator);
  filled_ = {};
  for (size_t i = 0; i < 3; ++i) {
    eng::SetActive(InviteToJoinButtons[i], creator);
    eng::SetActive(OppoAvatar[i], false);
    // A later four-seat search shows the indicators a two-seat one hid.
    eng::SetActive(OppoProgressBar[i], int(i) < gm.choice.requiredPlayers - 1);
  }
  if (!StaticStrings::isFourPlayerModeEnabled)
    for (size_t i = 1; i < 3; ++i) {
      eng::SetActive(OppoAvatar[i], false);
      eng::SetActive(InviteToJoinButtons[i], false);
    }
  eng::SetActive(FailedToJoinRoomWindow, false);
  eng::SetActive(cantPlayNowOppo, false);
  eng::SetActive(longTimeMessage, false);
  eng::SetActive(leftcoins, true);
  eng::SetActive(rightCoins, true);
  eng::SetActive(cancelGameButton, gm.choice.type != MyGameType::Private);
  if (coinsText) coinsText->text = accounts::CoinsText(gm.choice.payoutCoins);
  if (myCoinsText) myCoinsText->text = accounts::CoinsText(gm.local.myPlayerData.GetCoins());
  if (TitleText)
    TitleText->text = gm.choice.type == MyGameType::Private     ? "Private Room"
                      : gm.choice.type == MyGameType::TwoPlayer ? "Two Players"
                                                         : "Four Players";
  refreshWaitTexts();
  eng::SetActive(matchPlayersCanvas, true);
  gameObject()->SetAsLastSibling();  // over the configuration window
}

void WaitingScreen::PlayerJoined(int index, const std::string& id) {
  eng::Log("PLAYJOINED");
  auto& gm = GameManager::Instance();
  if (index < 0 || index >= 3) return;
  // A member who left before its data arrived is neither shown nor counted.
  if (std::find(gm.roster.opponentsIDs.begin(), gm.roster.opponentsIDs.end(), id) == gm.roster.opponentsIDs.end()) return;
  if (filled_[size_t(index)]) return;
  filled_[size_t(index)] = true;
  ++gm.roster.currentPlayersCount;
  if (playerJoin) playerJoin->Play();
  eng::SetActive(InviteToJoinButtons[size_t(index)], false);
  eng::SetActive(OppoProgressBar[size_t(index)], false);
  eng::SetActive(OppoAvatar[size_t(index)], true);
  if (OppoAvatarImage[size_t(index)] && gm.roster.opponentsAvatars[size_t(index)])
    OppoAvatarImage[size_t(index)]->sprite = gm.roster.opponentsAvatars[size_t(index)];
  if (OppoNameText[size_t(index)]) OppoNameText[size_t(index)]->text = gm.roster.opponentsNames[size_t(index)];
  std::erase_if(invited_, [&](const auto& f) { return f.first == id; });  // the invited friend came
  eng::Log("Current players count: " + std::to_string(gm.roster.currentPlayersCount));
  refreshWaitTexts();
  if (!IsMaster(device()) || !gm.refs.onlineHub) return;
  if (gm.roster.currentPlayersCount < gm.choice.requiredPlayers) {
    gm.refs.onlineHub->WaitForNewPlayer();
    eng::Log("INVOKE PLAYJOINED");
  } else {
    gm.refs.onlineHub->StartGame();
  }
}

void WaitingScreen::PlayerDisconnected(int index) {
  auto& gm = GameManager::Instance();
  if (index < 0 || index >= 3) return;
  if (playerLeft) playerLeft->Play();
  // Only a seat that was filled was counted.
  if (filled_[size_t(index)]) --gm.roster.currentPlayersCount;
  filled_[size_t(index)] = false;
  gm.roster.opponentsIDs[size_t(index)].clear();
  gm.roster.opponentsNames[size_t(index)].clear();
  gm.roster.opponentsAvatars[size_t(index)] = nullptr;
  if (PrivateCreator()) eng::SetActive(InviteToJoinButtons[size_t(index)], true);
  eng::SetActive(OppoAvatar[size_t(index)], false);
  eng::SetActive(OppoProgressBar[size_t(index)], index < gm.choice.requiredPlayers - 1);
  eng::Log("Current players count: " + std::to_string(gm.roster.currentPlayersCount));
  refreshWaitTexts();
}

void WaitingScreen::setCancelButton() {
  if (GameManager::Instance().choice.type == MyGameType::Private) eng::SetActive(CancelButton, true);
}

void WaitingScreen::updateRoomID(const std::string& id) {
  GameManager::Instance().choice.privateRoomID = id;
  if (RoomIDText) RoomIDText->text = id;
  if (ShareButton) ShareButton->interactable = true;
}

void WaitingScreen::ShowJoinFailed(const std::string&) {
  eng::SetActive(matchPlayersCanvas, true);  // also after a code join, before the screen was opened
  gameObject()->SetAsLastSibling();
  eng::SetActive(FailedToJoinRoomWindow, true);
  if (FailedToJoinRoomWindow) FailedToJoinRoomWindow->SetAsLastSibling();
}

void WaitingScreen::CloseJoinFailed() {
  eng::SetActive(FailedToJoinRoomWindow, false);
  hideScreen();
}

void WaitingScreen::StartGamePrivate() {
  Usable(startButtonPrivate, false);
  if (auto* hub = GameManager::Instance().refs.onlineHub) hub->StartGame();
}

void WaitingScreen::CancelWaitingForPlayer() {
  if (auto* hub = GameManager::Instance().refs.onlineHub) {
    hub->CancelSearch();
    hub->LeaveCurrentRoom();
  }
}

void WaitingScreen::cancelMatching() {
  eng::SetActive(cancelGameButton, false);
  // Said at once: the screen itself goes only after the grace below.
  cancelling_ = true;
  eng::SetActive(cancellingText, true);
  // The search ends now and the room is left at once, so that the others' wait starts again
  // at once and no start can take this player along; the screen goes after a short grace.
  if (auto* hub = GameManager::Instance().refs.onlineHub) {
    hub->CancelSearch();
    hub->LeaveCurrentRoom();
  }
  Invoke("cancelGameInvoke", 3.0f, [this] { cancelGameInvoke(); });
}

void WaitingScreen::cancelGameInvoke() {
  auto* rt = Realtime(device());
  int others = rt && rt->CurrentRoom() ? rt->CurrentRoom()->playerCount() - 1 : 0;
  eng::Log("Length: " + std::to_string(others));
  // A join or creation that completed meanwhile is left too.
  if (auto* hub = GameManager::Instance().refs.onlineHub) hub->LeaveCurrentRoom();
  hideScreen();
  eng::Log("Timeout 2");
}

void WaitingScreen::playerDisconnected() {
  StopAllCoroutines();
  eng::SetActive(rightCoins, false);
  eng::SetActive(leftcoins, false);
  eng::SetActive(cantPlayNowOppo, true);
  if (auto* hub = GameManager::Instance().refs.onlineHub) {
    hub->CancelSearch();
    hub->LeaveCurrentRoom();
  }
  Invoke("cancelGame", 5.0f, [this] { cancelGame(); });
}

void WaitingScreen::cancelGame() {
  eng::SetActive(cantPlayNowOppo, false);
  hideScreen();
  eng::Log("Timeout 1");
}

void WaitingScreen::hideScreen() {
  eng::SetActive(matchPlayersCanvas, false);
  SetKeepAlive(device(), StaticStrings::realtimeKeepAliveLong);
}

void WaitingScreen::ShareCode() {
  const auto& code = GameManager::Instance().choice.privateRoomID;
  if (code.empty() || !RoomIDText || RoomIDText->text == kFetching) return;  // nothing to share yet
  auto share = svc::DeviceServices(device()).share;
  if (!share) return;
  match::ShowToast(device(), share->ShareText(StaticStrings::SharePrivateLinkMessage + " " + RoomIDText->text + "\n\n" +
                                                 StaticStrings::SharePrivateLinkMessage2 + " " + StaticStrings::StorePageAddress(),
                                             "Share via"));
}

void WaitingScreen::showLongTimeMessage() {
  if (matchPlayersCanvas && matchPlayersCanvas->activeInHierarchy()) eng::SetActive(longTimeMessage, true);
}

void WaitingScreen::hideLongTimeMessage() { eng::SetActive(longTimeMessage, false); }

void WaitingScreen::hideMessageBubble() {
  if (auto* anim = messageBubble ? messageBubble->GetComponent<eng::Animator>() : nullptr) anim->Play("HideBubble");
}
