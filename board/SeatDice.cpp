#include "board/SeatDice.h"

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

void SeatDice::Awake() {
  button = GetComponent<eng::Button>();
  if (button) {
    button->interactable = false;
    button->onClick.AddListener([this] { RollDice(); });
  }
}

void SeatDice::EnableShot() {
  if (currentIsBot()) {
    if (auto* game = GameManager::Instance().match.boardTurns) game->BotTurn();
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

void SeatDice::DisableShot() {
  EnableDiceShadow();
  if (button) button->interactable = false;
  if (arrowObject) arrowObject->SetActive(false);
}

void SeatDice::EnableDiceShadow() {
  if (notInteractable) notInteractable->SetActive(true);
}

void SeatDice::DisableDiceShadow() {
  if (notInteractable) notInteractable->SetActive(false);
}

void SeatDice::RollDice() {
  if (!isMyDice) return;
  auto* gui = screen;
  if (gui) gui->PauseTimers();
  if (button) button->interactable = false;
  if (arrowObject) arrowObject->SetActive(false);
  int seat = gui ? gui->getCurrentPlayerIndex() : 0;
  if (auto* s = match::Session(); s && s->refereed()) {
    // The referee draws the value; the dice turns until it comes back from the room.
    awaitingRoll_ = true;
    match::SendRoomEvent(session::Roll{1, seat});
    animate(0);
    return;
  }
  steps = device().random().Range(1, 7);
  RollDiceStart(steps);
  match::SendRoomEvent(session::Roll{steps, seat});
}

void SeatDice::RollDiceBot(int value) {
  if (auto* gui = screen) gui->PauseTimers();
  steps = value;
  RollDiceStart(value);
}

int SeatDice::seatOfDice() const {
  auto& seats = GameManager::Instance().match.playerObjects;
  for (size_t i = 0; i < seats.size(); ++i)
    if (seats[i] && seats[i]->dice == gameObject()) return int(i);
  return -1;
}

void SeatDice::RollDiceStart(int value) {
  const int seat = seatOfDice();
  if (seat >= 0) {
    rolledSeat_ = seat;
    MatchObserver::Report(&MatchObserver::onRoll, seat, value);
    if (auto* s = match::Session(); s && !s->model().over())
      match::Fed("the roll " + std::to_string(value) + " of seat " + std::to_string(seat), s->Roll(seat, value));
  }
  animate(value);
}

void SeatDice::ShowRoll(int value) {
  const int seat = seatOfDice();
  if (seat >= 0) {
    rolledSeat_ = seat;
    MatchObserver::Report(&MatchObserver::onRoll, seat, value);
  }
  if (awaitingRoll_) {
    // The local player's roll, drawn by the referee: the turning dice stops on it.
    awaitingRoll_ = false;
    steps = value;
    if (!diceAnim || !diceAnim->activeSelf()) SetDiceValue();
    return;
  }
  animate(value);
}

void SeatDice::animate(int value) {
  if (auto* source = GetComponent<eng::AudioSource>()) source->Play();
  steps = value;
  if (diceValueObject) diceValueObject->SetActive(false);
  if (diceAnim) {
    diceAnim->SetActive(true);
    if (auto* anim = diceAnim->GetComponent<eng::Animator>()) anim->Play(RollAnimation);
  }
}

void SeatDice::SetDiceValue() {
  if (awaitingRoll_) {
    // The referee's value has not come back yet: the dice keeps turning.
    if (diceAnim)
      if (auto* anim = diceAnim->GetComponent<eng::Animator>()) anim->Play(RollAnimation);
    return;
  }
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
