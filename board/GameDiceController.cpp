#include "board/GameDiceController.h"

#include <string>

#include "match/IMatchScreen.h"
#include "match/GameManager.h"
#include "match/MatchSessionLink.h"
#include "match/MatchObserver.h"
#include "match/PlayerObject.h"
#include "match/RoomLink.h"
#include "match/StaticStrings.h"

namespace {
bool currentIsBot() {
  auto& cur = GameManager::Instance().match.currentPlayer;
  return cur && cur->isBot;
}
}  // namespace

void GameDiceController::Awake() {
  button = GetComponent<eng::Button>();
  if (button) {
    button->interactable = false;
    button->onClick.AddListener([this] { RollDice(); });
  }
}

void GameDiceController::EnableShot() {
  if (currentIsBot()) {
    if (auto* game = GameManager::Instance().match.miniGame) game->BotTurn();
    DisableDiceShadow();
    return;
  }
  // The setting stores 1 for off; missing or 0 means on.
  if (device().store().GetInt(StaticStrings::VibrationsKey, 0) == 0) device().Vibrate();
  if (auto* gui = screen)
    if (auto* sound = gui->getMyTurnSource()) sound->Play();
  DisableDiceShadow();
  if (button) button->interactable = true;
  if (arrowObject) arrowObject->SetActive(true);
}

void GameDiceController::DisableShot() {
  EnableDiceShadow();
  if (button) button->interactable = false;
  if (arrowObject) arrowObject->SetActive(false);
}

void GameDiceController::EnableDiceShadow() {
  if (notInteractable) notInteractable->SetActive(true);
}

void GameDiceController::DisableDiceShadow() {
  if (notInteractable) notInteractable->SetActive(false);
}

void GameDiceController::RollDice() {
  if (!isMyDice) return;
  auto* gui = screen;
  if (gui) gui->PauseTimers();
  if (button) button->interactable = false;
  if (arrowObject) arrowObject->SetActive(false);
  steps = device().random().Range(1, 7);
  RollDiceStart(steps);
  int seat = gui ? gui->getCurrentPlayerIndex() : 0;
  match::SendRoomEvent(session::Roll{steps, seat});
}

void GameDiceController::RollDiceBot(int value) {
  if (auto* gui = screen) gui->PauseTimers();
  steps = value;
  RollDiceStart(value);
}

int GameDiceController::seatOfDice() const {
  auto& seats = GameManager::Instance().match.playerObjects;
  for (size_t i = 0; i < seats.size(); ++i)
    if (seats[i] && seats[i]->dice == gameObject()) return int(i);
  return -1;
}

void GameDiceController::RollDiceStart(int value) {
  const int seat = seatOfDice();
  if (seat >= 0) {
    rolledSeat_ = seat;
    MatchObserver::Report(&MatchObserver::onRoll, seat, value);
    if (auto* s = match::Session(); s && !s->model().over())
      match::Fed("the roll " + std::to_string(value) + " of seat " + std::to_string(seat), s->Roll(seat, value));
  }
  animate(value);
}

void GameDiceController::ShowRoll(int value) {
  const int seat = seatOfDice();
  if (seat >= 0) {
    rolledSeat_ = seat;
    MatchObserver::Report(&MatchObserver::onRoll, seat, value);
  }
  animate(value);
}

void GameDiceController::animate(int value) {
  if (auto* source = GetComponent<eng::AudioSource>()) source->Play();
  steps = value;
  if (diceValueObject) diceValueObject->SetActive(false);
  if (diceAnim) {
    diceAnim->SetActive(true);
    if (auto* anim = diceAnim->GetComponent<eng::Animator>()) anim->Play(RollAnimation);
  }
}

void GameDiceController::SetDiceValue() {
  if (diceValueObject) {
    if (auto* img = diceValueObject->GetComponent<eng::Image>(); img && steps >= 1 && steps <= 6)
      img->sprite = diceValueSprites[size_t(steps - 1)];
    diceValueObject->SetActive(true);
  }
  if (diceAnim) diceAnim->SetActive(false);
  if (auto* gui = screen) gui->restartTimer();
  // Only for the roll of the seat whose turn it still is: on a device running behind, another
  // device's turn end can arrive while that seat's roll is still shown here.
  auto* gui = screen;
  bool stillItsTurn = !gui || rolledSeat_ < 0 || rolledSeat_ == gui->getCurrentPlayerIndex();
  if ((isMyDice || currentIsBot()) && stillItsTurn && gui && rolledSeat_ >= 0) gui->RollShown(rolledSeat_, steps);
}
