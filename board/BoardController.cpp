#include "board/BoardController.h"

#include "board/SeatDice.h"
#include "match/IMatchScreen.h"
#include "board/BoardPawn.h"
#include "board/BoardSquare.h"
#include "match/GameManager.h"
#include "match/MatchSessionLink.h"
#include "match/PlayerObject.h"

namespace {

SeatDice* diceOf(eng::GameObject* go) { return go ? go->GetComponent<SeatDice>() : nullptr; }

}  // namespace

void BoardController::Awake() {
  GameManager::Instance().match.boardTurns = this;
  GameManager::Instance().match.board = this;
  if (GameGui) gUIController = GameGui->GetComponent<IMatchScreen>();
  // The pawns and the dice report to the match screen; they reach it through this handover only.
  for (auto& list : pawnsOfSlot)
    for (auto* p : list)
      if (p) p->screen = gUIController;
  for (auto* d : dice)
    if (auto* c = diceOf(d)) c->screen = gUIController;
  if (gameBoard && gameBoardScaler) {
    float boardWidth = gameBoard->rectSize().x;
    float scale = boardWidth > 0 ? gameBoardScaler->rectSize().x / boardWidth : 1.f;
    gameBoard->transform().localScale = {scale, scale, 1};
  }
}

void BoardController::OnDestroy() {
  auto& gm = GameManager::Instance();
  if (gm.match.boardTurns == this) gm.match.boardTurns = nullptr;
  if (gm.match.board == this) gm.match.board = nullptr;
}

void BoardController::setMyTurn() {
  if (auto* d = diceOf(dice.empty() ? nullptr : dice[0])) d->EnableShot();
}

void BoardController::setOpponentTurn() {
  if (auto* d = diceOf(dice.empty() ? nullptr : dice[0])) d->DisableShot();
  Unhighlight();
}


// --- the match screen's calls on pawns and dice

void BoardController::SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex) {
  if (auto* p = pawn->GetComponent<BoardPawn>()) p->setPlayerIndex(seatIndex);
}

void BoardController::SendPawnHome(eng::GameObject* pawn) {
  if (auto* p = pawn->GetComponent<BoardPawn>()) p->GoToBase();
}

void BoardController::SetDiceShadow(eng::GameObject* dice, bool shaded) {
  if (auto* d = diceOf(dice)) {
    if (shaded)
      d->EnableDiceShadow();
    else
      d->DisableDiceShadow();
  }
}

bool BoardController::AnyMoveInProgress() const { return BoardPawn::AnyMoveInProgress(); }

// --- bots

// The bots' rolls and thinking times are the session's, from the room's shared lists.
float BoardController::botDelay() {
  auto* s = match::Session();
  if (!s) return 2.0f;
  if (!s->hasBotLists() && !warnedBotLists_) eng::Log("No shared bot lists: bots use fixed rolls and delays");
  warnedBotLists_ = warnedBotLists_ || !s->hasBotLists();
  return s->BotDelay(botCounter);
}

int BoardController::botDiceValue() {
  auto* s = match::Session();
  return s ? s->BotRoll(botCounter) : 1 + (botCounter + 1) % 6;
}

void BoardController::BotTurn() {
  // In a refereed room the referee rolls for the bot: its roll arrives from the room.
  auto* s = match::Session();
  if (!s || !s->refereed()) Invoke("RollDiceWithDelay", botDelay(), [this] { RollDiceWithDelay(); });
  ++botCounter;
}

void BoardController::RollDiceWithDelay() {
  auto& cur = GameManager::Instance().match.currentPlayer;
  if (auto* d = diceOf(cur ? cur->dice : nullptr)) d->RollDiceBot(botDiceValue());
}

eng::Routine BoardController::movePawn(BoardPawn* pawn, bool delay) {
  if (delay) {
    co_await eng::WaitForSeconds(botDelay());
    ++botCounter;
  }
  pawn->MoveForBot();
}

// --- the decision after a roll

BoardPawn* BoardController::pawnOfCurrent(int index) const {
  return BoardPawn::Of(GameManager::Instance().match.currentPlayer, index);
}

void BoardController::ShowMovable(int value, const std::vector<int>& pawns) {
  steps = value;
  for (int index : pawns)
    if (auto* p = pawnOfCurrent(index)) p->Highlight(true);
}

void BoardController::MovePawn(int index, bool thinkFirst) {
  auto& cur = GameManager::Instance().match.currentPlayer;
  auto* pawn = pawnOfCurrent(index);
  if (!cur || !pawn) return;
  if (cur->isBot)
    StartCoroutine(movePawn(pawn, thinkFirst));
  else
    pawn->MakeMove();
}

void BoardController::HideMovable() { Unhighlight(); }

void BoardController::OfferRollAgain() {
  auto& cur = GameManager::Instance().match.currentPlayer;
  if (cur && cur->dice)
    if (auto* d = cur->dice->GetComponent<SeatDice>()) d->EnableShot();
}

void BoardController::Unhighlight() {
  for (auto& list : pawnsOfSlot)
    for (auto* p : list)
      if (p) p->Highlight(false);
}


// --- what the match session took from other devices

BoardPawn* BoardController::pawnOf(int seat, int index) const {
  auto& seats = GameManager::Instance().match.playerObjects;
  return seat >= 0 && seat < int(seats.size()) ? BoardPawn::Of(seats[size_t(seat)], index) : nullptr;
}

void BoardController::ShowRoll(int seat, int value) {
  auto& seats = GameManager::Instance().match.playerObjects;
  auto* d = seat >= 0 && seat < int(seats.size()) && seats[size_t(seat)] ? diceOf(seats[size_t(seat)]->dice) : nullptr;
  if (!d) {
    eng::Log("Roll of seat " + std::to_string(seat) + " not shown: it has no dice");
    return;
  }
  if (gUIController) gUIController->PauseTimers();
  steps = value;
  d->ShowRoll(value);
}

void BoardController::ShowWalk(int seat, int pawn, int value, const model::Events& events) {
  auto* p = pawnOf(seat, pawn);
  if (!p) {
    eng::Log("Move of pawn " + std::to_string(pawn) + " of seat " + std::to_string(seat) + " not shown: no such pawn");
    return;
  }
  steps = value;
  p->ShowMove(events);
}

void BoardController::ShowPosition(const model::MatchModel& m) {
  for (int s = 0; s < m.seatCount(); ++s)
    for (int k = 0; k < model::kPawns; ++k)
      if (auto* pawn = pawnOf(s, k)) {
        const auto& it = m.pawn(s, k);
        pawn->PlaceAt(it.position, it.partner >= 0 ? pawnOf(s, it.partner) : nullptr, it.main);
      }
  // Pawns that share a square stand side by side, as after a walk.
  for (int s = 0; s < m.seatCount(); ++s)
    for (int k = 0; k < model::kPawns; ++k)
      if (auto* pawn = pawnOf(s, k); pawn && !pawn->pawnInJoint)
        if (auto* sq = pawn->square(); sq && sq->pawns.size() > 1) pawn->RepositionPawns(int(sq->pawns.size()), pawn->currentPosition);
  Unhighlight();
}

void BoardController::ShowRemoval(const model::Events& events) {
  for (auto& e : events)
    if (auto* pawn = pawnOf(e.seat, e.pawn); pawn && pawn->currentPosition != -1)
      pawn->GoToBase();  // a joint partner goes along
}
