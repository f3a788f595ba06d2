// A seat's dice: rolled by pressing it (the local player), by a bot's turn with a shared value,
// or shown rolling when a roll arrives from another device. When the roll animation ends the
// face is shown and the match screen hears of the roll.
#pragma once

#include <array>

#include "services/engine.h"

class IMatchScreen;

class SeatDice : public eng::Component {
 public:
  std::array<eng::PicturePtr, 6> diceValueSprites;  // face v is entry v - 1
  eng::GameObject* arrowObject = nullptr;
  eng::GameObject* diceValueObject = nullptr;  // carries an Image
  eng::GameObject* diceAnim = nullptr;         // carries an Animator with "RollDiceAnimation"
  bool isMyDice = false;
  IMatchScreen* screen = nullptr;  // the match screen, handed over by the board controller
  int player = 1;
  eng::Button* button = nullptr;
  eng::GameObject* notInteractable = nullptr;  // the shadow
  int steps = 1;

  static inline const std::string RollAnimation = "RollDiceAnimation";

  void Awake() override;

  void EnableShot();
  void DisableShot();
  void EnableDiceShadow();
  void DisableDiceShadow();
  // The button's action: only the local player's dice rolls.
  void RollDice();
  void RollDiceBot(int value);
  // This device's roll (its player's or a bot's): into the match session, then shown.
  void RollDiceStart(int value);
  // A roll the session has taken already (another device's): only shown.
  void ShowRoll(int value);
  // The end of the roll animation.
  void SetDiceValue();
 private:
  int seatOfDice() const;  // the seat whose dice this is (turn order), or -1
  void animate(int value);
  int rolledSeat_ = -1;  // the seat whose roll is shown (turn order), -1 before the first
  bool awaitingRoll_ = false;  // the local player rolled; the referee's value is still to come
};
