/*
 * Connects the match model with the pawns and dice on screen. After a roll, HighlightPawnsToMove
 * asks the model which pawns may move, then starts a lone pawn or a bot's choice, or leaves a
 * human to press one. Board events from the room pass through receive(); one that comes before
 * this device is ready for it goes into waiting_, and Update() retries that queue from the front,
 * so arrival order is kept. Bot delays and dice values are picked from shared lists by botCounter,
 * so devices agree on them only while their counters advance alike.
 */
#include "board/LudoGameController.h"

#include <optional>
#include <string_view>

#include "board/GameDiceController.h"
#include "match/IMatchScreen.h"
#include "board/LudoPawnController.h"
#include "match/EnumPhoton.h"
#include "match/EventPayload.h"
#include "match/GameManager.h"
#include "match/MatchModelLink.h"
#include "match/PlayerObject.h"
#include "services/services.h"

namespace {

// Fields of a board event: exactly `count` plain decimal numbers separated by ";".
std::optional<std::vector<int>> numbers(std::string_view text, size_t count) {
  auto fields = match::SplitExactly(text, count);
  if (!fields) return std::nullopt;
  std::vector<int> out;
  for (auto field : *fields) {
    auto v = match::ParseInt32(field);
    if (!v) return std::nullopt;
    out.push_back(*v);
  }
  return out;
}

// A missing object gives a missing dice, so callers can pass null and test only the result.
GameDiceController* diceOf(eng::GameObject* go) { return go ? go->GetComponent<GameDiceController>() : nullptr; }

}  // namespace

void LudoGameController::Awake() {
  GameManager::Instance().match.miniGame = this;
  GameManager::Instance().match.board = this;
  if (GameGui) gUIController = GameGui->GetComponent<IMatchScreen>();
  // The board is stretched to the scaler's width: a board 800 wide in a scaler 1080 wide gets
  // 1.35. A width of zero keeps scale 1 instead of dividing by it.
  if (gameBoard && gameBoardScaler) {
    float boardWidth = gameBoard->rectSize().x;
    float scale = boardWidth > 0 ? gameBoardScaler->rectSize().x / boardWidth : 1.f;
    gameBoard->transform().localScale = {scale, scale, 1};
  }
  if (auto& rt = svc::DeviceServices(device()).realtime) {
    rt->AddListener(this);
    listening_ = true;
  }
}

void LudoGameController::OnDestroy() {
  auto& gm = GameManager::Instance();
  // The links are cleared only while they still point here, so a controller that has registered
  // since then keeps its place.
  if (gm.match.miniGame == this) gm.match.miniGame = nullptr;
  if (gm.match.board == this) gm.match.board = nullptr;
  // Set only after AddListener was called, so a board that found no realtime service at Awake
  // removes nothing.
  if (listening_)
    if (auto& rt = svc::DeviceServices(device()).realtime) rt->RemoveListener(this);
  listening_ = false;
}

void LudoGameController::setMyTurn() {
  GameManager::Instance().match.diceShot = false;
  if (auto* d = diceOf(dice.empty() ? nullptr : dice[0])) d->EnableShot();
}

void LudoGameController::setOpponentTurn() {
  GameManager::Instance().match.diceShot = false;
  if (auto* d = diceOf(dice.empty() ? nullptr : dice[0])) d->DisableShot();
  Unhighlight();
}

void LudoGameController::CheckShot() { eng::Log("CheckShot is not supported by the board"); }

// --- the match screen's calls on pawns and dice

void LudoGameController::SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex) {
  if (auto* p = pawn->GetComponent<LudoPawnController>()) p->setPlayerIndex(seatIndex);
}

void LudoGameController::SendPawnHome(eng::GameObject* pawn) {
  if (auto* p = pawn->GetComponent<LudoPawnController>()) p->GoToInitPosition(false);
}

void LudoGameController::SetDiceShadow(eng::GameObject* dice, bool shaded) {
  if (auto* d = diceOf(dice)) {
    if (shaded)
      d->EnableDiceShadow();
    else
      d->DisableDiceShadow();
  }
}

bool LudoGameController::AnyMoveInProgress() const { return LudoPawnController::AnyMoveInProgress(); }

// --- bots

float LudoGameController::botDelay() {
  auto& delays = GameManager::Instance().roster.botDelays;
  if (delays.empty()) {
    if (!warnedBotLists_) eng::Log("No shared bot delays: bots use fixed ones");
    warnedBotLists_ = true;
    return 2.0f;
  }
  // The index wraps round the list: with 3 delays and botCounter 4, it is 5 % 3 = 2.
  return delays[size_t(botCounter + 1) % delays.size()];
}

int LudoGameController::botDiceValue() {
  auto& gm = GameManager::Instance();
  size_t n = gm.roster.botDelays.size();
  if (n == 0 || gm.roster.botDiceValues.empty()) {
    if (!warnedBotLists_) eng::Log("No shared bot dice values: bots use fixed ones");
    warnedBotLists_ = true;
    // With botCounter 7 this gives 1 + 8 % 6 = 3, so the result stays within 1 to 6.
    return 1 + (botCounter + 1) % 6;  // the same on every device
  }
  // The index wraps by the number of delays first, then by the number of values. With 5 delays, 3
  // values and botCounter 8, i is 9 % 5 = 4 and entry 4 % 3 = 1 is used. Changing either step on
  // one device would make its bots roll differently.
  size_t i = size_t(botCounter + 1) % n;
  return gm.roster.botDiceValues[i % gm.roster.botDiceValues.size()];
}

void LudoGameController::BotTurn(bool /*first*/) {
  // The delay is read before botCounter goes up, but the dice value only when the timer fires,
  // after it. Starting from 0, the delay comes from index 1 and the value from index 2, before
  // wrapping.
  Invoke("RollDiceWithDelay", botDelay(), [this] { RollDiceWithDelay(); });
  ++botCounter;
}

void LudoGameController::RollDiceWithDelay() {
  // The current player is looked up when the timer fires, not when the bot's turn was scheduled.
  auto& cur = GameManager::Instance().match.currentPlayer;
  if (auto* d = diceOf(cur ? cur->dice : nullptr)) d->RollDiceBot(botDiceValue());
}

eng::Routine LudoGameController::movePawn(LudoPawnController* pawn, bool delay) {
  // Only a delayed move uses up a step of botCounter; a lone candidate leaves the counter as it
  // was.
  if (delay) {
    co_await eng::WaitForSeconds(botDelay());
    ++botCounter;
  }
  pawn->MakeMovePC();
}

// --- the decision after a roll

LudoPawnController* LudoGameController::pawnOfCurrent(int index) const {
  return LudoPawnController::Of(GameManager::Instance().match.currentPlayer, index);
}

void LudoGameController::HighlightPawnsToMove(int /*player*/, int value) {
  auto& gm = GameManager::Instance();
  botPawns = {};
  if (gUIController) gUIController->restartTimer();
  steps = value;
  auto cur = gm.match.currentPlayer;
  auto* m = match::Model();
  if (!cur || !m) return;
  const int seat = gUIController ? gUIController->getCurrentPlayerIndex() : 0;
  // The model has already taken the roll by now, so its phase and current seat tell whether a move
  // is still due. The seat is compared with the one on screen, which changes later than the
  // model's.
  if (m->phase() != model::Phase::AwaitMove || m->current() != seat) {
    // The roll passed the turn: the third six in a row, or nothing may move.
    if (!m->lastRollWasThirdSix() && gUIController) gUIController->PauseTimers();
    Invoke("sendFinishTurnWithDelay", 1.f, [this] { sendFinishTurnWithDelay(); });
    return;
  }
  const auto movable = m->movable();
  for (int index : movable)
    if (auto* p = pawnOfCurrent(index)) {
      p->Highlight(true);
      botPawns.push_back(p);
    }
  // An index without a pawn gives null here and falls through to the choice below.
  if (auto* lone = pawnOfCurrent(m->loneChoice(movable))) {
    // A bot's pawn moves without an event to the room, while the human's goes through MakeMove,
    // which announces it.
    if (cur->isBot)
      StartCoroutine(movePawn(lone, false));
    else
      lone->MakeMove();
    return;
  }
  if (!cur->isBot) return;  // the player presses one of the highlighted pawns
  // movePawn waits botDelay() first, so the highlighted choice is not played in the same instant
  // as the roll.
  if (auto* choice = pawnOfCurrent(m->botChoice(movable))) StartCoroutine(movePawn(choice, true));
}

void LudoGameController::Unhighlight() {
  for (auto* list : {&Pawns1, &Pawns2, &Pawns3, &Pawns4})
    for (auto* p : *list)
      if (p) p->Highlight(false);
}

void LudoGameController::sendFinishTurnWithDelay() {
  if (gUIController) gUIController->SendFinishTurn();
}

// --- room events

void LudoGameController::RaiseBoardEvent(uint8_t code, const std::string& payload) {
  // The payload travels as a JSON string, the one content type OnEvent accepts. Outside a room
  // nothing is sent and play goes on locally.
  auto& rt = svc::DeviceServices(device()).realtime;
  if (rt && rt->InRoom()) rt->RaiseEvent(code, nlohmann::json(payload), true);
}

bool LudoGameController::fromSeat(int seat, int sender) const {
  // Sender 0 never matches a seat, and without a match screen no sender does, so the event is then
  // dropped.
  return sender != 0 && gUIController && gUIController->MemberOfSeat(seat) == sender;
}

void LudoGameController::OnEvent(uint8_t code, const nlohmann::json& content, int sender) {
  eng::Log("Received event Ludo: " + std::to_string(code));
  if (code != EventCode(EnumGame::DiceRoll) && code != EventCode(EnumGame::PawnMove) &&
      code != EventCode(EnumGame::PawnRemove))
    return;
  if (!content.is_string()) {
    eng::Log("Board event " + std::to_string(code) + " ignored: the content is not text");
    return;
  }
  const std::string& text = content.get_ref<const std::string&>();
  // The number is drawn before the event is tried, so a waiting event keeps its place relative to
  // others numbered by NextArrival.
  uint64_t arrival = match::NextArrival();
  // Once something is waiting, later events join the queue untried. Otherwise a move could
  // overtake the roll it depends on.
  if (!waiting_.empty() || receive(code, text, sender) == Outcome::Later) {
    // When the queue is full the new event is dropped, and those already waiting keep their order.
    if (waiting_.size() >= match::kEventWaitCount) {
      eng::Log("Board event " + std::to_string(code) + " ignored: too many events are waiting");
      return;
    }
    waiting_.push_back({arrival, code, text, sender});
  }
}

LudoGameController::Outcome LudoGameController::receive(uint8_t code, const std::string& payload, int sender) {
  if (code == EventCode(EnumGame::DiceRoll)) return receiveDiceRoll(payload, sender);
  if (code == EventCode(EnumGame::PawnMove)) return receivePawnMove(payload, sender);
  return receivePawnRemove(payload, sender);
}

void LudoGameController::Update() {
  while (!waiting_.empty()) {
    auto& e = waiting_.front();
    // The first event that must still wait stops the loop, and it stays at the front for the next
    // frame.
    if (receive(e.code, e.payload, e.sender) == Outcome::Later) return;
    waiting_.pop_front();
  }
}

uint64_t LudoGameController::OldestWaitingArrival() const {
  // With nothing waiting, the largest value makes this board compare as later than any real
  // arrival.
  return waiting_.empty() ? UINT64_MAX : waiting_.front().arrival;
}

LudoGameController::Outcome LudoGameController::receiveDiceRoll(const std::string& payload, int sender) {
  auto& seats = GameManager::Instance().match.playerObjects;
  // The fields are value, then seat: "5;2" is a five rolled by seat 2. The value must be 1 to 6
  // and the seat an index into playerObjects.
  auto f = numbers(payload, 2);
  if (!f || (*f)[0] < 1 || (*f)[0] > 6 || (*f)[1] < 0 || (*f)[1] >= int(seats.size())) {
    eng::Log("Dice roll ignored: bad payload \"" + payload + "\"");
    return Outcome::Done;
  }
  int value = (*f)[0], seat = (*f)[1];
  if (!fromSeat(seat, sender)) {
    eng::Log("Dice roll ignored: member " + std::to_string(sender) + " does not sit in seat " + std::to_string(seat));
    return Outcome::Done;
  }
  auto* d = diceOf(seats[size_t(seat)] ? seats[size_t(seat)]->dice : nullptr);
  if (!d) {
    eng::Log("Dice roll ignored: seat " + std::to_string(seat) + " has no dice");
    return Outcome::Done;
  }
  // The roll applies once the seat's turn has begun here, with nothing still walking: on a
  // device that has not begun the match yet, the first seat's turn has not begun either.
  auto* m = match::Model();
  // These cases can't be cured by waiting: the match is over, the seat is not playing, or it has
  // already rolled and owes a move. Returning Later for them would block the events queued behind.
  if (!m || m->over() || !m->seat(seat).playing() ||
      (m->current() == seat && m->phase() == model::Phase::AwaitMove)) {
    eng::Log("Dice roll ignored: it is not seat " + std::to_string(seat) + "'s roll \"" + payload + "\"");
    return Outcome::Done;
  }
  // The screen must show the seat's turn as well, because the model can pass the turn about a
  // second before the screen does.
  int shown = gUIController ? gUIController->getCurrentPlayerIndex() : seat;
  if (m->phase() == model::Phase::NotStarted || m->current() != seat || shown != seat || AnyMoveInProgress())
    return Outcome::Later;
  if (gUIController) gUIController->PauseTimers();
  steps = value;
  d->RollDiceStart(value);
  return Outcome::Done;
}

LudoGameController::Outcome LudoGameController::receivePawnMove(const std::string& payload, int sender) {
  auto& seats = GameManager::Instance().match.playerObjects;
  // The fields are pawn, seat and value, as MakeMove writes them: "2;1;6" moves pawn 2 of seat 1
  // by a six. The pawn's index is checked by Of() below.
  auto f = numbers(payload, 3);
  if (!f || (*f)[1] < 0 || (*f)[1] >= int(seats.size()) || (*f)[2] < 1 || (*f)[2] > 6) {
    eng::Log("Pawn move ignored: bad payload \"" + payload + "\"");
    return Outcome::Done;
  }
  int seat = (*f)[1], value = (*f)[2];
  auto* pawn = LudoPawnController::Of(seats[size_t(seat)], (*f)[0]);
  if (!pawn) {
    eng::Log("Pawn move ignored: no such pawn in \"" + payload + "\"");
    return Outcome::Done;
  }
  if (!fromSeat(seat, sender)) {
    eng::Log("Pawn move ignored: member " + std::to_string(sender) + " does not sit in seat " + std::to_string(seat));
    return Outcome::Done;
  }
  // A move waits for its seat's turn and roll here; then only a move the match allows: the roll
  // the seat made, a pawn that may move with it.
  auto* m = match::Model();
  bool behind = m && !m->over() && m->seat(seat).playing() && (m->current() != seat || m->phase() == model::Phase::NotStarted);
  if (behind || (m && m->current() == seat && m->phase() == model::Phase::AwaitMove && AnyMoveInProgress()))
    return Outcome::Later;
  // The value must equal the roll the model recorded and the pawn must have a destination with it,
  // so the message alone can't decide how far a pawn goes.
  if (!m || m->current() != seat || m->phase() != model::Phase::AwaitMove || m->lastRoll() != value ||
      m->Destination(seat, (*f)[0], value) < 0) {
    eng::Log("Pawn move ignored: the move is not possible here \"" + payload + "\"");
    return Outcome::Done;
  }
  steps = value;
  // Played without announcing it; MakeMove here would send the same move back into the room.
  pawn->MakeMovePC();
  return Outcome::Done;
}

LudoGameController::Outcome LudoGameController::receivePawnRemove(const std::string& payload, int sender) {
  auto& seats = GameManager::Instance().match.playerObjects;
  // The seat comes first here, unlike in a pawn move: "1;3" is pawn 3 of seat 1.
  auto f = numbers(payload, 2);
  if (!f || (*f)[0] < 0 || (*f)[0] >= int(seats.size())) {
    eng::Log("Pawn remove ignored: bad payload \"" + payload + "\"");
    return Outcome::Done;
  }
  int seat = (*f)[0];
  if (!LudoPawnController::Of(seats[size_t(seat)], (*f)[1])) {
    eng::Log("Pawn remove ignored: no such pawn in \"" + payload + "\"");
    return Outcome::Done;
  }
  if (!fromSeat(seat, sender)) {
    eng::Log("Pawn remove ignored: member " + std::to_string(sender) + " does not sit in seat " + std::to_string(seat));
    return Outcome::Done;
  }
  // Between moves only: never under a walking pawn or between a roll and its move.
  auto* m = match::Model();
  if (m && !m->over() && (AnyMoveInProgress() || m->phase() == model::Phase::AwaitMove)) return Outcome::Later;
  auto events = m ? m->Remove(seat, (*f)[1]) : model::Events{};
  if (events.empty()) {
    eng::Log("Pawn remove ignored: the pawn cannot be taken off now \"" + payload + "\"");
    return Outcome::Done;
  }
  // GoToInitPosition also sends a joint partner home and sets its position to -1, so the partner's
  // own event is then skipped rather than starting a second walk.
  for (auto& e : match::Fed("the removal of \"" + payload + "\"", std::move(events)))
    if (auto* pawn = LudoPawnController::Of(seats[size_t(e.seat)], e.pawn); pawn && pawn->currentPosition != -1)
      pawn->GoToInitPosition(false);  // a joint partner goes along
  return Outcome::Done;
}
