// The hub's side toward the realtime room service: the connection flags, the public search by
// match key, room creation (public and private), entering a private room by its code, the
// start of the match, leaving, and the loss of the connection.
#include <algorithm>

#include "session/RoomEvents.h"
#include "match/GameManager.h"
#include "match/StaticStrings.h"
#include "online/OnlineHub.h"
#include "online/RoomScreens.h"

namespace {

void SetKeepAlive(svc::IRealtime* rt, float seconds) {
  if (rt) rt->SetKeepAliveInBackground(seconds);
}

IWaitingScreenOpener* WaitingScreenOpener() { return GameManager::Instance().refs.waitingScreenOpener; }

bool IsPrivateCode(const std::string& code) {
  return code.size() == 8 && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::string OnlineHub::MatchKey() {
  auto& gm = GameManager::Instance();
  return ToString(gm.choice.mode) + ToString(gm.choice.type) + std::to_string(gm.choice.payoutCoins);
}

bool OnlineHub::connectionReady() const {
  return isInLobby && isInMaster && realtime_ && realtime_->State() == svc::RealtimeState::ConnectedToMaster;
}

// --- connection callbacks

void OnlineHub::OnConnectedToMaster() {
  isInMaster = true;
  eng::Log("Connected to master");
  if (realtime_) realtime_->JoinLobby();
  // Back after a drop in a match: the seat, if the service still holds it.
  if (rejoin_.active && !rejoin_.asked && !askForHeldMatch()) giveUpRejoin("the service holds no seat of this player");
}

void OnlineHub::OnJoinedLobby() {
  eng::Log("Joined lobby");
  isInLobby = true;
}

void OnlineHub::OnLeftLobby() {
  isInLobby = false;
  isInMaster = false;
}

void OnlineHub::OnRoomListUpdate(const std::vector<svc::RoomListEntry>& list) {
  eng::Log("OnRoomListUpdate Count: " + std::to_string(list.size()));
  rooms = list;
}

// --- searching

void OnlineHub::BeginSearch() {
  StopSearchRoutines();
  searchCancelled_ = false;
  researching_ = false;
  createAttempts_ = 0;
  entering_ = Entering::None;
  codeNotFound_ = {};
}

void OnlineHub::StopSearchRoutines() {
  for (auto id : searchRoutines_) StopCoroutine(id);
  searchRoutines_.clear();
  CancelInvoke("RetryCreateRoom");
}

void OnlineHub::startRandomGame() {
  eng::Log("startRandomGame");
  BeginSearch();
  auto& gm = GameManager::Instance();
  if (auto* opener = WaitingScreenOpener()) {
    opener->MatchPlayer();
    opener->setBackButton(true);
  } else {
    gm.choice.requiredPlayers = RoomSeatsFor(gm.choice.type);
  }
  JoinRoomAndStartGame();
}

void OnlineHub::JoinRoomAndStartGame() {
  eng::Log("JoinRoomAndStartGame");
  searchRoutines_.push_back(StartCoroutine(TryToJoinRandomRoom(svc::json{{"m", MatchKey()}})));
}

eng::Routine OnlineHub::TryToJoinRandomRoom(svc::json roomOptions) {
  eng::Log("TryToJoinRandomRoom");
  bool told = false;
  while (!searchCancelled_) {
    if (connectionReady()) {
      eng::Log("isInLobby && isInMaster");
      entering_ = Entering::Random;
      // Only rooms of our size: a room of another size with the same key was not made by a
      // player with our choice. With no such room the service makes ours in the same step,
      // so that two players searching at the same moment meet.
      publicOptions_ = publicRoomOptions();
      eng::Log("Create Room: " + MatchKey());
      realtime_->JoinRandomOrCreateRoom(roomOptions, GameManager::Instance().choice.requiredPlayers, "", publicOptions_);
      co_return;
    }
    if (!told) eng::Log("TryToJoinRandomRoom: waiting for the lobby");
    told = true;
    co_await eng::WaitForSeconds(0.05f);
  }
}

void OnlineHub::OnJoinRandomFailed(const std::string& code, const std::string& message) {
  eng::Log("OnJoinRandomFailed = " + code + " MSG: " + message);
  if (searchCancelled_ || entering_ == Entering::None) return;
  OnRandomJoinFailed();
}

svc::RoomOptions OnlineHub::publicRoomOptions() {
  auto& gm = GameManager::Instance();
  svc::RoomOptions options;
  options.maxPlayers = gm.choice.requiredPlayers;
  options.customRoomPropertiesForLobby = {"m", "v"};
  options.customRoomProperties = {{"m", MatchKey()},
                                  {"bt", generateBotMoves()},
                                  {"fp", device().random().Range(0, std::max(1, gm.choice.requiredPlayers))}};
  return options;
}

void OnlineHub::OnRandomJoinFailed() {
  publicOptions_ = publicRoomOptions();
  eng::Log("Create Room: " + MatchKey());
  searchRoutines_.push_back(StartCoroutine(TryToCreateGameAfterFailedToJoinRandom(publicOptions_)));
}

eng::Routine OnlineHub::TryToCreateGameAfterFailedToJoinRandom(svc::RoomOptions roomOptions) {
  while (!searchCancelled_) {
    if (connectionReady()) {
      entering_ = Entering::Public;
      realtime_->CreateRoom("", roomOptions);
      co_return;
    }
    co_await eng::WaitForSeconds(0.05f);
  }
}

// A room with a bad bot string was left: a fresh room is made with a good one (joining at
// random would only find the same room again).
void OnlineHub::searchAgainByCreating() {
  researching_ = true;
  LeaveCurrentRoom();
  OnRandomJoinFailed();
}

// --- private rooms

void OnlineHub::CreatePrivateRoom() {
  BeginSearch();
  GameManager::Instance().choice.JoinedByID = false;
  svc::RoomOptions options;
  options.maxPlayers = 4;
  // Not listed: a code is entered by joining the room of that name.
  options.isVisible = false;
  options.customRoomPropertiesForLobby = {"pc"};
  // "md": the rule variant, so that whoever joins by code or invitation plays the creator's rules.
  options.customRoomProperties = {{"pc", GameManager::Instance().choice.payoutCoins},
                                  {"md", int(GameManager::Instance().choice.mode)}};
  eng::Log("Creating a private room");  // its name is the code: never in a log
  // No name: the server draws the code (one of the client's own would let creates try codes).
  searchRoutines_.push_back(StartCoroutine(TryToCreatePrivateRoom(options)));
}

eng::Routine OnlineHub::TryToCreatePrivateRoom(svc::RoomOptions roomOptions) {
  while (!searchCancelled_) {
    if (connectionReady()) {
      entering_ = Entering::Private;
      realtime_->CreateRoom("", roomOptions);
      co_return;
    }
    co_await eng::WaitForSeconds(0.05f);
  }
}

void OnlineHub::OnCreateRoomFailed(const std::string& code, const std::string& message) {
  eng::Log("Failed to create room");
  if (searchCancelled_ || entering_ == Entering::None) return;
  if ((entering_ == Entering::Public || entering_ == Entering::Random) && createAttempts_ < kPublicCreateRetries) {
    ++createAttempts_;
    eng::Log("Create room again (" + std::to_string(createAttempts_) + "): " + code + " " + message);
    Invoke("RetryCreateRoom", 1.0f, [this] {
      searchRoutines_.push_back(StartCoroutine(TryToCreateGameAfterFailedToJoinRandom(publicOptions_)));
    });
    return;
  }
  showJoinFailed();
}

bool OnlineHub::JoinPrivateRoomByCode(const std::string& code, std::function<void()> notFound) {
  if (!IsPrivateCode(code)) {
    eng::Log("Not a room code: " + std::to_string(code.size()) + " characters");
    return false;
  }
  BeginSearch();
  pendingCode_ = code;
  codeNotFound_ = std::move(notFound);
  searchRoutines_.push_back(StartCoroutine([](OnlineHub* self, std::string name) -> eng::Routine {
    while (!self->searchCancelled_) {
      if (self->connectionReady()) {
        self->entering_ = Entering::ByCode;
        self->realtime_->JoinRoom(name);
        co_return;
      }
      co_await eng::WaitForSeconds(0.05f);
    }
  }(this, code)));
  return true;
}

// The bid of a room entered by code: one of the game's bids, and one the player can pay. Only
// now do the choice of bid and the joined-by-code mark change.
bool OnlineHub::acceptPrivateBid() {
  auto& gm = GameManager::Instance();
  const auto* room = realtime_ ? realtime_->CurrentRoom() : nullptr;
  int64_t bid = -1;
  if (room)
    if (auto it = room->customProperties.find("pc"); it != room->customProperties.end() && it->is_number_integer())
      bid = it->get<int64_t>();
  const auto& bids = StaticStrings::bidValues;
  if (std::find(bids.begin(), bids.end(), bid) == bids.end()) {
    eng::Log("Private room without a valid bid: leaving");
    LeaveCurrentRoom();
    showJoinFailed();
    return false;
  }
  if (gm.local.myPlayerData.GetCoins() < bid) {
    eng::Log("Not enough coins for the private room: leaving");
    LeaveCurrentRoom();
    SetKeepAlive(realtime_.get(), StaticStrings::realtimeKeepAliveLong);
    if (gm.refs.dialog) gm.refs.dialog->SetActive(true);
    return false;
  }
  gm.choice.type = MyGameType::Private;
  gm.choice.JoinedByID = true;
  gm.choice.payoutCoins = int32_t(bid);
  // A room from a game that does not say its variant keeps the joiner's own choice.
  if (auto it = room->customProperties.find("md"); it != room->customProperties.end() && it->is_number_integer()) {
    const int64_t mode = it->get<int64_t>();
    if (mode >= int(MyGameMode::Classic) && mode <= int(MyGameMode::Quick)) gm.choice.mode = MyGameMode(mode);
  }
  eng::Log("Joined by id!");
  if (auto* opener = WaitingScreenOpener()) opener->MatchPlayer();
  return true;
}

// --- room results

void OnlineHub::OnCreatedRoom() {
  eng::Log("OnCreatedRoom");
  if (searchCancelled_ || entering_ == Entering::None) return;
  auto& gm = GameManager::Instance();
  roomOwner = true;
  gm.choice.roomOwner = true;
  gm.roster.currentPlayersCount = 1;
  if (gm.refs.waitingScreen && realtime_ && realtime_->CurrentRoom())
    gm.refs.waitingScreen->updateRoomID(realtime_->CurrentRoom()->name);
}

void OnlineHub::OnJoinedRoom() {
  if (rejoinJoined()) return;
  if (searchCancelled_ && entering_ != Entering::None) {
    eng::Log("The search was cancelled: leaving the room");
    LeaveCurrentRoom();
    return;
  }
  if (entering_ == Entering::None) return;  // a room this hub did not ask for
  if (entering_ == Entering::ByCode && !acceptPrivateBid()) return;
  entering_ = Entering::None;
  hubRoom_ = true;
  roomEntrySteps();
}

void OnlineHub::OnJoinRoomFailed(const std::string& code, const std::string& message) {
  eng::Log("Failed to join room");
  if (rejoinFailed(code)) return;
  if (searchCancelled_ || entering_ == Entering::None) return;
  auto& gm = GameManager::Instance();
  if (entering_ == Entering::ByCode) {
    entering_ = Entering::None;
    SetKeepAlive(realtime_.get(), StaticStrings::realtimeKeepAliveLong);
    if (codeNotFound_) codeNotFound_();
    return;
  }
  if (gm.choice.type != MyGameType::Private) {
    startRandomGame();
    return;
  }
  showJoinFailed();
  (void)code;
  (void)message;
}

void OnlineHub::showJoinFailed() {
  auto& gm = GameManager::Instance();
  entering_ = Entering::None;
  StopSearchRoutines();
  SetKeepAlive(realtime_.get(), StaticStrings::realtimeKeepAliveLong);
  if (gm.refs.waitingScreen) gm.refs.waitingScreen->ShowJoinFailed("");
}

void OnlineHub::CancelSearch() {
  eng::Log("Search cancelled");
  searchCancelled_ = true;
  StopSearchRoutines();
  CancelInvoke("StartGameWithBots");
  CancelInvoke("AddBots");
  CancelInvoke("startGameScene");
}

void OnlineHub::LeaveCurrentRoom() {
  if (realtime_ && realtime_->InRoom()) realtime_->LeaveRoom();
}

void OnlineHub::OnLeftRoom() {
  eng::Log("OnLeftRoom called");
  auto& gm = GameManager::Instance();
  hubRoom_ = false;
  roomOwner = false;
  gm.choice.roomOwner = false;
  CancelInvoke("StartGameWithBots");
  CancelInvoke("AddBots");
  CancelInvoke("startGameScene");
  for (auto& t : slotTicket_) t = ++nextTicket_;  // replies still on their way write nothing
  gm.resetAllData();
  // Every way out of a room brings the long keep-alive back, unless a new search follows.
  if (!researching_) SetKeepAlive(realtime_.get(), StaticStrings::realtimeKeepAliveLong);
  researching_ = false;
}

void OnlineHub::closeRoom() {
  if (!realtime_ || !realtime_->InRoom()) return;
  realtime_->SetRoomOpen(false);
  realtime_->SetRoomVisible(false);
}

// --- the start

void OnlineHub::StartGame() {
  if (searchCancelled_) return;
  closeRoom();
  CancelInvoke("StartGameWithBots");
  CancelInvoke("startGameScene");
  Invoke("startGameScene", 3.0f, [this] { startGameScene(); });
}

void OnlineHub::startGameScene() {
  if (searchCancelled_ || !realtime_ || !realtime_->InRoom()) return;
  auto& gm = GameManager::Instance();
  const bool isPrivate = gm.choice.type == MyGameType::Private;
  if (isPrivate && realtime_->CurrentRoom()->playerCount() < 2) {
    // Whoever left during the wait, a private match needs two players.
    eng::Log("Private match not started: the owner is alone");
    if (gm.refs.waitingScreen) gm.refs.waitingScreen->setStartPrivateInteractable(false);
    return;
  }
  if (!isPrivate && gm.roster.currentPlayersCount < gm.choice.requiredPlayers) {
    eng::Log("Start abandoned: " + std::to_string(gm.roster.currentPlayersCount) + " of " + std::to_string(gm.choice.requiredPlayers));
    if (realtime_->IsMasterClient()) WaitForNewPlayer();
    return;
  }
  LoadGameScene();
  realtime_->RaiseEvent(session::Wire(isPrivate ? session::Code::BeginPrivateGame : session::Code::StartGame), nullptr);
}

// --- connection loss

void OnlineHub::DisconnectFromRealtime() {
  if (realtime_) realtime_->Disconnect();
}

void OnlineHub::OnDisconnected(svc::DisconnectCause cause) {
  eng::Log("Disconnected from the realtime service");
  isInMaster = false;
  isInLobby = false;
  // A refereed match keeps its seat for a while: the screen stays and the hub tries to get back.
  // Not when another device of this account took over: the seat is that device's now.
  if (cause != svc::DisconnectCause::DisconnectByClient && cause != svc::DisconnectCause::LoggedInElsewhere &&
      (rejoin_.active || matchToKeep())) {
    keepMatch();
    return;
  }
  // While the login road runs, the road fails (the dialog tries again); later the player starts
  // over from the login scene.
  if (road() > 0 && !roadDone()) {
    RoadFailed(std::string("Realtime connection failed: ") + svc::DisconnectCauseName(cause));
    return;
  }
  // A drop the player did not ask for (a match or a search cut off) is said first; the dialog
  // takes the road back through the login scene itself.
  auto* lost = GameManager::Instance().refs.connectionLost;
  if (cause != svc::DisconnectCause::DisconnectByClient && lost) {
    lost->showDialog();
    return;
  }
  switchUser();
}

