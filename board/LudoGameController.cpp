#include "board/LudoGameController.h"

#include "board/GameDiceController.h"
#include "match/IMatchScreen.h"
#include "board/LudoPawnController.h"
#include "match/GameManager.h"
#include "match/MatchSessionLink.h"
#include "match/PlayerObject.h"

namespace {

// A missing object gives a missing dice, so callers can pass null and test only the result.
GameDiceController* diceOf(eng::GameObject* go) { return go ? go->GetComponent<GameDiceController>() : nullptr; }

}  // namespace

void LudoGameController::Awake() {
  GameManager::Instance().match.miniGame = this;
  GameManager::Instance().match.board = this;
  if (GameGui) gUIController = GameGui->GetComponent<IMatchScreen>();
  // The pawns and the dice report to the match screen; they reach it through this handover only.
  for (auto* list : {&Pawns1, &Pawns2, &Pawns3, &Pawns4})
    for (auto* p : *list)
      if (p) p->screen = gUIController;
  for (auto* d : dice)
    if (auto* c = diceOf(d)) c->screen = gUIController;
  if (gameBoard && gameBoardScaler) {
    float boardWidth = gameBoard->rectSize().x;
    float scale = boardWidth > 0 ? gameBoardScaler->rectSize().x / boardWidth : 1.f;
    gameBoard->transform().localScale = {scale, scale, 1};
  }
}

void LudoGameController::OnDestroy() {
  auto& gm = GameManager::Instance();
  if (gm.match.miniGame == this) gm.match.miniGame = nullptr;
  if (gm.match.board == this) gm.match.board = nullptr;
}

void LudoGameController::setMyTurn() {
  if (auto* d = diceOf(dice.empty() ? nullptr : dice[0])) d->EnableShot();
}

void LudoGameController::setOpponentTurn() {
  if (auto* d = diceOf(dice.empty() ? nullptr : dice[0])) d->DisableShot();
  Unhighlight();
}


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

void LudoGameController::BotTurn() {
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

void LudoGameController::ShowMovable(int value, const std::vector<int>& pawns) {
  steps = value;
  for (int index : pawns)
    if (auto* p = pawnOfCurrent(index)) p->Highlight(true);
}

void LudoGameController::MovePawn(int index, bool thinkFirst) {
  auto& cur = GameManager::Instance().match.currentPlayer;
  auto* pawn = pawnOfCurrent(index);
  if (!cur || !pawn) return;
  if (cur->isBot)
    StartCoroutine(movePawn(pawn, thinkFirst));
  else
    pawn->MakeMove();
}

void LudoGameController::HideMovable() { Unhighlight(); }

void LudoGameController::OfferRollAgain() {
  auto& cur = GameManager::Instance().match.currentPlayer;
  if (cur && cur->dice)
    if (auto* d = cur->dice->GetComponent<GameDiceController>()) d->EnableShot();
}

void LudoGameController::Unhighlight() {
  for (auto* list : {&Pawns1, &Pawns2, &Pawns3, &Pawns4})
    for (auto* p : *list)
      if (p) p->Highlight(false);
}


// --- what the match session took from other devices

LudoPawnController* LudoGameController::pawnOf(int seat, int index) const {
  auto& seats = GameManager::Instance().match.playerObjects;
  return seat >= 0 && seat < int(seats.size()) ? LudoPawnController::Of(seats[size_t(seat)], index) : nullptr;
}

void LudoGameController::ShowRoll(int seat, int value) {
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

void LudoGameController::ShowWalk(int seat, int pawn, int value, const model::Events& events) {
  auto* p = pawnOf(seat, pawn);
  if (!p) {
    eng::Log("Move of pawn " + std::to_string(pawn) + " of seat " + std::to_string(seat) + " not shown: no such pawn");
    return;
  }
  steps = value;
  p->ShowMove(events);
}

void LudoGameController::ShowRemoval(const model::Events& events) {
  for (auto& e : events)
    if (auto* pawn = pawnOf(e.seat, e.pawn); pawn && pawn->currentPosition != -1)
      pawn->GoToInitPosition(false);  // a joint partner goes along
}
