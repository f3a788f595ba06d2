// Bots in public rooms: the master member waits for players after every change of the roster,
// then closes the room and has every device fill its free slots with bots, one by one.
#include "session/RoomEvents.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"
#include "online/RoomScreens.h"

void OnlineHub::WaitForNewPlayer() {
  auto& gm = GameManager::Instance();
  if (!realtime_ || !realtime_->IsMasterClient() || gm.choice.type == MyGameType::Private || gm.roster.gameSceneStarted ||
      searchCancelled_)
    return;
  eng::Log("START INVOKE");
  CancelInvoke("StartGameWithBots");
  Invoke("StartGameWithBots", StaticStrings::WaitTimeUntilStartWithBots, [this] { StartGameWithBots(); });
}

void OnlineHub::StartGameWithBots() {
  if (!realtime_ || !realtime_->IsMasterClient()) {
    eng::Log("Not Master client");
    return;
  }
  const auto* room = realtime_->CurrentRoom();
  if (room && room->playerCount() < GameManager::Instance().choice.requiredPlayers) {
    eng::Log("Master Client");
    LoadBots();
  }
}

void OnlineHub::LoadBots() {
  if (searchCancelled_) return;
  eng::Log("Close room - add bots");
  closeRoom();
  if (realtime_ && realtime_->IsMasterClient()) {
    CancelInvoke("AddBots");
    Invoke("AddBots", 3.0f, [this] { AddBots(); });
  } else {
    AddBots();
  }
}

void OnlineHub::AddBots() {
  eng::Log("Add Bots with delay");
  auto& gm = GameManager::Instance();
  const auto* room = realtime_ ? realtime_->CurrentRoom() : nullptr;
  if (!room || room->playerCount() >= gm.choice.requiredPlayers || searchCancelled_) return;
  if (realtime_->IsMasterClient()) realtime_->RaiseEvent(session::Wire(session::Code::StartWithBots), nullptr);
  for (int i = 0; i < gm.choice.requiredPlayers - 1 && i < int(gm.roster.opponentsIDs.size()); ++i)
    if (gm.roster.opponentsIDs[size_t(i)].empty()) StartCoroutine(AddBot(i));
}

eng::Routine OnlineHub::AddBot(int i) {
  co_await eng::WaitForSeconds(float(i) + device().random().Range(0.f, 0.9f));
  auto& gm = GameManager::Instance();
  // The room may have been left, or the slot taken, while this bot was on its way.
  if (searchCancelled_ || !realtime_ || !realtime_->InRoom() || !gm.roster.opponentsIDs[size_t(i)].empty()) co_return;
  const int pictures = int(avatarSprites.size());
  gm.roster.opponentsAvatars[size_t(i)] = pictures >= 2 ? avatarSprites[size_t(device().random().Range(0, pictures - 1))]
                                                 : (pictures == 1 ? avatarSprites[0] : nullptr);
  gm.roster.opponentsIDs[size_t(i)] = "_BOT" + std::to_string(i);
  gm.roster.opponentsNames[size_t(i)] = "Guest" + std::to_string(device().random().Range(100000, 999999));
  eng::Log("Name: " + gm.roster.opponentsNames[size_t(i)]);
  slotTicket_[size_t(i)] = ++nextTicket_;
  if (gm.refs.waitingScreen) gm.refs.waitingScreen->PlayerJoined(i, gm.roster.opponentsIDs[size_t(i)]);
}
