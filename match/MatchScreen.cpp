// Match setup, the turn cycle and the clocks.
#include "match/MatchScreen.h"

#include <algorithm>
#include <limits>

#include "accounts/StaticGameVariablesController.h"
#include "match/BoardLink.h"
#include "match/GameManager.h"
#include "match/MatchCoins.h"
#include "match/MatchSessionLink.h"
#include "match/MatchObserver.h"
#include "match/GameFinishWindowController.h"
#include "match/PlayerAvatarController.h"
#include "match/PlayerObject.h"
#include "match/RoomLink.h"
#include "match/StartCountdown.h"
#include "match/StaticStrings.h"
#include "match/TurnSteps.h"
#include "match/SeatClock.h"

namespace {

void Tint(eng::GameObject* go, eng::Color c) {
  if (go)
    if (auto* img = go->GetComponent<eng::Image>()) img->color = c;
}

// A room the service referees: it marks them "rf".
bool RefereedRoom(const MatchSetup& setup) {
  auto* rt = match::Realtime();
  return !setup.offline && rt && rt->InRoom() && rt->CurrentRoom() && rt->CurrentRoom()->customProperties.contains("rf");
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Lifecycle

void MatchScreen::Awake() {
  if (auto* rt = match::Realtime()) {
    rt->AddListener(this);
    listening_ = true;
  }
}

void MatchScreen::OnDestroy() {
  if (listening_)
    if (auto* rt = match::Realtime()) rt->RemoveListener(this);
  listening_ = false;
  // The seats point at this scene's dice and pawns, which go with it.
  auto& gm = GameManager::Instance();
  if (gm.match.playerObjects == playerObjects) {
    gm.match.playerObjects.clear();
    gm.match.currentPlayer.reset();
  }
  // The session outlives the scene (what the match came to is read after it); it no longer
  // asks this screen how far it has shown the match.
  if (auto* s = match::Session()) s->setProgress(nullptr);
}

void MatchScreen::Start() {
  if (setupDone_) return;
  setupDone_ = true;
  setup();
}

std::array<eng::Color, 4> MatchScreen::colorsForRow(int row) const {
  // Around the board in seat order: yellow, green, red, blue, each row starting one further.
  const std::array<eng::Color, 4> ring = {colorYellow, colorGreen, colorRed, colorBlue};
  std::array<eng::Color, 4> out;
  for (int k = 0; k < 4; ++k) out[size_t(k)] = ring[size_t((k - row + 4) % 4)];
  return out;
}

void MatchScreen::setup() {
  setup_ = MatchSetup::Of(GameManager::Instance());
  if (auto snap = GameManager::Instance().match.rejoined) return setupRejoined(*snap);
  announceReadiness();
  paintColours();
  chargeBid();
  seatPlayers();
  placeSeatsOnScreen();
  startWithRoomsFirstSeat();
  showPrizes();
  lockHomes();
  countReadySeats();
  CheckPlayersIfShouldFinishGame();
  StartCoroutine(waitForPlayersToStart());
}

void MatchScreen::announceReadiness() {
  requiredToStart = setup_.requiredToStart;
  // This device's part of the dice, before anybody can roll: the referee mixes it into every roll.
  if (RefereedRoom(setup_)) {
    static const char* alphabet = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    std::string seed;
    for (int i = 0; i < 16; ++i) seed += alphabet[device().random().Range(0, 62)];
    fairDice_.clientSeed = seed;
    match::SendRoomEvent(session::Wire(session::Code::ClientSeed), seed);
  }
  match::SendRoomEvent(session::Ready{});
}

// Colours are this device's own view; devices need not agree.
void MatchScreen::paintColours() {
  colorRow = device().random().Range(0, 4);
  auto colors = colorsForRow(colorRow);
  if (ludoBoard && colorRow != 0) ludoBoard->transform().rotation = -90.f * float(colorRow);
  for (size_t k = 0; k < 4; ++k) {
    Tint(diceBackgrounds[k], colors[k]);
    for (auto* go : playersPawnsColors[k].objectsArray) Tint(go, colors[k]);
    for (auto* go : playersPawnsMultiple[k].objectsArray) Tint(go, colors[k]);
  }
}

// The entry bid is taken before anybody moves.
void MatchScreen::chargeBid() {
  auto& gm = GameManager::Instance();
  match::ChargeEntryBid(gm.local.myPlayerData, setup_.bid);
}

// Seats from the roster, the local player first, then sorted into the turn order every device
// shares: plain byte order of the IDs sorts the same everywhere.
void MatchScreen::seatPlayers() {
  auto& gm = GameManager::Instance();
  currentPlayerIndex = 0;
  if (auto* holder = StaticGameVariablesController::Find()) emojiSprites = holder->emoji;
  myId = match::LocalNickname();
  if (myId.empty()) myId = gm.local.nameMy.empty() ? "LocalPlayer" : gm.local.nameMy;  // no realtime client at all

  names.assign(1, gm.local.nameMy);
  avatars.assign(1, gm.local.avatarMy);
  for (auto& o : setup_.opponents) {
    names.push_back(o.name);
    avatars.push_back(o.avatar);
  }
  PlayersIDs.assign(1, myId);
  std::vector<size_t> slotOf{0};
  for (size_t s = 0; s < setup_.opponents.size(); ++s)
    if (!setup_.opponents[s].id.empty()) {
      PlayersIDs.push_back(setup_.opponents[s].id);
      slotOf.push_back(s + 1);
    }
  playerObjects.clear();
  for (size_t j = 0; j < PlayersIDs.size(); ++j) {
    size_t slot = slotOf[j];
    playerObjects.push_back(std::make_shared<PlayerObject>(slot < names.size() ? names[slot] : std::string(),
                                                           PlayersIDs[j],
                                                           slot < avatars.size() ? avatars[slot] : nullptr));
  }
  std::stable_sort(playerObjects.begin(), playerObjects.end(),
                   [](const auto& a, const auto& b) { return a->id < b->id; });
  for (auto& p : playerObjects) eng::Log(p->id);
  ActivePlayersInRoom = seatCount();
  seatShown_.assign(playerObjects.size(), Shown::InPlay);
}

// Panels, dice, pawns and clocks by screen seat, from the local player forward in turn order;
// screen seats nobody sits at show neither a panel, a dice nor pawns.
void MatchScreen::placeSeatsOnScreen() {
  auto& gm = GameManager::Instance();
  const int n = seatCount();
  const bool twoSeats = n == 2;
  if (twoSeats && SecondPlayerOnDiagonal)
    ActivePlayers = {Players[0], Players[2]};
  else if (twoSeats)
    ActivePlayers = {Players[0], Players[1]};
  else
    ActivePlayers = {Players[0], Players[1], Players[2], Players[3]};

  myIndex = 0;
  for (int i = 0; i < n; ++i)
    if (playerObjects[size_t(i)]->id == myId) myIndex = i;
  gm.match.myPlayerIndex = myIndex;

  screenSeatOfSeat_.assign(size_t(n), -1);
  std::array<bool, 4> used{};
  for (int k = 0; k < n && k < 4; ++k) {
    int c = (myIndex + k) % n;
    int s = (twoSeats && SecondPlayerOnDiagonal && k == 1) ? 2 : k;
    used[size_t(s)] = true;
    screenSeatOfSeat_[size_t(c)] = s;
    auto& seat = *playerObjects[size_t(c)];
    seat.timer = PlayersTimers[size_t(s)];
    seat.ChatBubble = PlayersChatBubbles[size_t(s)];
    seat.ChatBubbleText = PlayersChatBubblesText[size_t(s)];
    seat.ChatbubbleImage = PlayersChatBubblesImage[size_t(s)];
    seat.dice = PlayersDices[size_t(s)];
    seat.homeLockObjects = HomeLockObjects[size_t(s)];
    seat.pawns = PlayersPawns[size_t(s)].objectsArray;
    for (auto* pawn : seat.pawns) match::SetPawnPlayerIndex(pawn, c);
    if (s != 0 && PlayersAvatarsButton[size_t(s)])
      if (auto* b = PlayersAvatarsButton[size_t(s)]->GetComponent<eng::Button>()) {
        b->onClick.RemoveAllListeners();
        std::string id = seat.id;
        b->onClick.AddListener([this, id] { ButtonClick(id); });
      }
    seat.AvatarObject = size_t(k) < ActivePlayers.size() ? ActivePlayers[size_t(k)] : nullptr;
    if (seat.AvatarObject)
      if (auto* panel = seat.AvatarObject->GetComponent<PlayerAvatarController>()) {
        panel->SetName(seat.name);
        if (seat.avatar && panel->Avatar)
          if (auto* img = panel->Avatar->GetComponent<eng::Image>()) img->sprite = seat.avatar;
      }
  }
  for (size_t s = 0; s < 4; ++s)
    if (!used[s]) {
      eng::SetActive(Players[s], false);
      eng::SetActive(PlayersDices[s], false);
      for (auto* pawn : PlayersPawns[s].objectsArray) eng::SetActive(pawn, false);
    }
}

void MatchScreen::startWithRoomsFirstSeat() {
  auto& gm = GameManager::Instance();
  const int n = seatCount();
  int first = setup_.firstSeat;
  if (first < 0 || first >= n) {
    eng::Log("First player out of range: " + std::to_string(first));
    first = 0;
  }
  currentPlayerIndex = first;
  gm.match.currentPlayer = n > 0 ? playerObjects[size_t(first)] : nullptr;
  gm.match.playerObjects = playerObjects;
  std::vector<session::SeatSetup> seats;
  for (auto& p : playerObjects) seats.push_back({p->id, p->isBot, 0});
  auto* session = match::NewSession(setup_.mode, std::move(seats), first, myIndex, this);
  session->SetBotLists(setup_.botRolls, setup_.botDelays);
  // In a refereed room the referee draws every roll, the local player's and the bots'.
  if (RefereedRoom(setup_)) session->SetRefereed(match::Realtime()->LocalActorNumber());
}

void MatchScreen::showPrizes() {
  auto prizes = session::PrizesFor(seatCount(), setup_.bid);
  firstPlacePrize = prizes.first;
  secondPlacePrize = prizes.second;
  if (firstPrizeText)
    if (auto* t = firstPrizeText->GetComponent<eng::Text>()) t->text = std::to_string(firstPlacePrize);
  if (secondPrizeText)
    if (auto* t = secondPrizeText->GetComponent<eng::Text>()) t->text = std::to_string(secondPlacePrize);
  if (secondPlacePrize == 0 && SecondPrizeObject) {
    SecondPrizeObject->SetActive(false);
    if (firstPrizeObject) firstPrizeObject->transform().anchoredPosition = SecondPrizeObject->transform().anchoredPosition;
  }
  if (GameFinishWindow)
    if (auto* fw = GameFinishWindow->GetComponent<GameFinishWindowController>()) fw->localPlayerId = myId;
}

void MatchScreen::lockHomes() {
  auto& gm = GameManager::Instance();
  gm.match.needToKillOpponentToEnterHome = setup_.mode == MyGameMode::Master || setup_.mode == MyGameMode::Quick;
  if (gm.match.needToKillOpponentToEnterHome)
    for (auto& p : playerObjects) eng::SetActive(p->homeLockObjects, true);
}

// The session learns the member number of every seat from the room; a human who is no longer
// in the room is counted once, as gone.
void MatchScreen::countReadySeats() {
  if (setup_.offline) return;
  const auto* room = match::CurrentRoom();
  for (int i = 0; i < seatCount(); ++i) {
    auto& p = *playerObjects[size_t(i)];
    if (p.isBot || i == myIndex) continue;
    bool present = false;
    if (room)
      for (auto& m : room->members) {
        std::string who = m.userId.empty() ? m.nickname : m.userId;
        memberNames_[m.actorNumber] = who;
        if (who == p.id) {
          present = true;
          if (auto* s = match::Session()) s->BindMember(i, m.actorNumber);
        }
      }
    if (!present) {
      eng::Log("Seat " + std::to_string(i) + " is not in the room");
      setPlayerDisconnected(i);
    }
  }
}

eng::Routine MatchScreen::waitForPlayersToStart() {
  auto& gm = GameManager::Instance();
  auto ready = [&] {
    auto* s = match::Session();
    return s ? s->ReadySeats(gm.roster.readyMembers) : 0;
  };
  while (true) {
    eng::Log("Waiting for players " + std::to_string(ready()) + " - " + std::to_string(requiredToStart));
    co_await eng::WaitForSeconds(0.1f);
    if (ready() >= requiredToStart) break;
  }
  // The count before the first turn, the same fixed wait on every device; events wait meanwhile.
  if (!FinishWindowActive && seatCount() > 0) co_await eng::WaitForSeconds(match::StartCountdown::Begin(device()));
  AllPlayersReady = true;
  if (FinishWindowActive || seatCount() == 0) co_return;  // decided before it began
  SetTurn();
}

// ---------------------------------------------------------------------------------------------
// Seats

PlayerAvatarController* MatchScreen::avatarOf(int seat) const {
  if (seat < 0 || seat >= seatCount()) return nullptr;
  auto* go = playerObjects[size_t(seat)]->AvatarObject;
  return go ? go->GetComponent<PlayerAvatarController>() : nullptr;
}

// Whether a seat plays on, has a place or has left is the model's to say; the panels show it.
bool MatchScreen::isPlaying(int seat) const {
  auto* m = match::Model();
  return m && seat >= 0 && seat < m->seatCount() && m->seat(seat).playing();
}

bool MatchScreen::hasFinished(int seat) const {
  auto* m = match::Model();
  return m && seat >= 0 && seat < m->seatCount() && m->seat(seat).place > 0;
}

int MatchScreen::placeOf(int seat) const { return hasFinished(seat) ? match::Model()->seat(seat).place : 0; }

bool MatchScreen::shownInPlay(int seat) const {
  return seat >= 0 && seat < int(seatShown_.size()) && seatShown_[size_t(seat)] == Shown::InPlay;
}

void MatchScreen::countActivePlayers() {
  auto* m = match::Model();
  ActivePlayersInRoom = m ? m->playingCount() : seatCount();
}

int MatchScreen::screenSeatOf(int seat) const {
  return seat >= 0 && seat < int(screenSeatOfSeat_.size()) ? screenSeatOfSeat_[size_t(seat)] : -1;
}

int MatchScreen::GetPlayerPosition(const std::string& id) const {
  for (int i = 0; i < seatCount(); ++i)
    if (playerObjects[size_t(i)]->id == id) return i;
  return -1;
}

// ---------------------------------------------------------------------------------------------
// Turns

// The model has passed the turn already (with the move or roll that ended it, the clock
// run-out, the turn end or the leave it was fed); the screen moves on to the seat it names.
void MatchScreen::setCurrentPlayerIndex(int from) {
  auto* m = match::Model();
  if (!m || seatCount() == 0 || m->current() < 0 || m->current() >= seatCount()) return;
  if (m->current() == from && !m->over() && m->seat(from).playing())
    match::Disagree("the turn of seat " + std::to_string(from) + " ended on the screen, not in the model");
  currentPlayerIndex = m->current();
  GameManager::Instance().match.currentPlayer = playerObjects[size_t(currentPlayerIndex)];
}

// The model opens every home column when nobody can move (it asks at every turn start); the
// screen shows the locks as the model has them.
void MatchScreen::UnlockHomesIfStuck() {
  auto* session = match::Session();
  if (!session || !GameManager::Instance().match.needToKillOpponentToEnterHome) return;
  const auto* m = &session->model();
  match::Fed("", session->LiftHomeLocksIfStuck(), false);
  for (int seat = 0; seat < seatCount() && seat < m->seatCount(); ++seat) {
    auto& p = *playerObjects[size_t(seat)];
    if (!m->seat(seat).canEnterHome || p.canEnterHome) continue;
    p.canEnterHome = true;
    if (p.homeLockObjects) p.homeLockObjects->SetActive(false);
  }
}

void MatchScreen::SetTurn() {
  eng::Log("SET TURN CALLED");
  if (currentPlayerIndex < 0 || currentPlayerIndex >= seatCount()) return;
  if (auto* s = match::Session()) {
    const auto* m = &s->model();
    if (m->phase() == model::Phase::NotStarted) match::Fed("the first turn", s->Start());
    if (m->over() || m->current() != currentPlayerIndex)
      match::Disagree("the turn is seat " + std::to_string(currentPlayerIndex) + "'s, the model's is seat " +
                      std::to_string(m->current()) + "'s");
  }
  UnlockHomesIfStuck();
  for (auto& p : playerObjects) match::SetDiceShadow(p->dice, true);
  auto& current = playerObjects[size_t(currentPlayerIndex)];
  match::SetDiceShadow(current->dice, false);
  GameManager::Instance().match.currentPlayer = current;
  MatchObserver::Report(&MatchObserver::onTurn, currentPlayerIndex);
  if (current->id == myId)
    SetMyTurn();
  else if (current->isBot)
    BotTurn();
  else
    SetOpponentTurn();
}

void MatchScreen::SetMyTurn() {
  auto& gm = GameManager::Instance();
  if (gm.match.boardTurns) gm.match.boardTurns->setMyTurn();
  StartTimer();
}

void MatchScreen::SetOpponentTurn() {
  eng::Log("Opponent turn");
  if (oppoTurnSource) oppoTurnSource->Play();
  StartTimer();
}

void MatchScreen::BotTurn() {
  if (oppoTurnSource) oppoTurnSource->Play();
  auto& gm = GameManager::Instance();
  eng::Log("Bot Turn");
  StartTimer();
  if (gm.match.boardTurns) gm.match.boardTurns->BotTurn();
}

void MatchScreen::SendFinishTurn() {
  // A decided match has no turns left.
  auto* m = match::Model();
  if (FinishWindowActive || !m || m->over()) return;
  if (currentPlayerIndex < 0 || currentPlayerIndex >= seatCount()) return;
  auto& current = *playerObjects[size_t(currentPlayerIndex)];
  if (current.isBot) {
    BotDelay();
    return;
  }
  // Only the local player's own turn ends here; a late call for a turn that has already
  // passed must not move the turn on again.
  if (current.id != myId) {
    eng::Log("Finish turn ignored: not the local player's turn");
    return;
  }
  match::SendRoomEvent(session::TurnEnd{myIndex});
  eng::Log("PLAYER BEFORE: " + std::to_string(currentPlayerIndex));
  setCurrentPlayerIndex(myIndex);
  eng::Log("PLAYER AFTER: " + std::to_string(currentPlayerIndex) +
           " isbot: " + (playerObjects[size_t(currentPlayerIndex)]->isBot ? "True" : "False"));
  SetTurn();
  if (auto* mg = GameManager::Instance().match.boardTurns) mg->setOpponentTurn();
}

void MatchScreen::RollShown(int seat, int value) {
  if (auto* board = GameManager::Instance().match.boardTurns) match::AfterRollShown(*this, *board, *this, seat, value);
}

void MatchScreen::WalkShown(int seat, const model::Events& events) {
  if (auto* board = GameManager::Instance().match.boardTurns) match::AfterWalkShown(*this, *board, *this, seat, events);
}

void MatchScreen::ClockRanOut() {
  MatchObserver::Report(&MatchObserver::onTimeout, currentPlayerIndex);
  const int seat = currentPlayerIndex;
  if (auto* s = match::Session(); s && !s->model().over() && s->model().current() == seat && seat == myIndex)
    match::Fed("the clock run-out of seat " + std::to_string(seat), s->TimeOut(seat));
  SendFinishTurn();
}

void MatchScreen::BotDelay() {
  if (FinishWindowActive) return;
  setCurrentPlayerIndex(currentPlayerIndex);
  SetTurn();
}

// ---------------------------------------------------------------------------------------------
// Clocks

void MatchScreen::StartTimer() {
  for (int i = 0; i < seatCount(); ++i) eng::SetActive(playerObjects[size_t(i)]->timer, i == currentPlayerIndex);
}

void MatchScreen::StopTimers() {
  for (auto& p : playerObjects) eng::SetActive(p->timer, false);
}

void MatchScreen::PauseTimers() {
  if (currentPlayerIndex < 0 || currentPlayerIndex >= seatCount()) return;
  if (auto* t = playerObjects[size_t(currentPlayerIndex)]->timer)
    if (auto* c = t->GetComponent<SeatClock>()) c->Pause();
}

void MatchScreen::restartTimer() {
  if (currentPlayerIndex < 0 || currentPlayerIndex >= seatCount()) return;
  if (auto* t = playerObjects[size_t(currentPlayerIndex)]->timer)
    if (auto* c = t->GetComponent<SeatClock>()) c->restartTimer();
}
