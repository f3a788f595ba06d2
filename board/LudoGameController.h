// The board controller, an adapter of the match model. It lights the pawns and moves the pawn
// the match screen names after a roll (as the session decided), plays the bots' rolls and
// thinking times from the room's shared lists, and shows the rolls and moves of other devices
// that the match session took from its inbox.
#pragma once

#include <vector>

#include "match/BoardLink.h"
#include "match/IMiniGame.h"
#include "services/engine.h"

class IMatchScreen;
class LudoPawnController;

class LudoGameController : public eng::Component, public IMiniGame, public IBoardLink {
 public:
  std::vector<eng::GameObject*> dice;  // by screen seat; entry 0 is the local player's
  eng::GameObject* GameGui = nullptr;  // carries the match screen (an IMatchScreen)
  IMatchScreen* gUIController = nullptr;
  std::vector<LudoPawnController*> Pawns1, Pawns2, Pawns3, Pawns4;
  eng::GameObject* gameBoard = nullptr;
  eng::GameObject* gameBoardScaler = nullptr;
  int steps = 5;  // the value of the roll under way
  int botCounter = 0;

  // Registers as the match's turn interface before anything else of the scene starts.
  void Awake() override;
  void OnDestroy() override;

  // --- IMiniGame
  void setMyTurn() override;
  void setOpponentTurn() override;
  void BotTurn() override;
  void ShowMovable(int value, const std::vector<int>& pawns) override;
  void MovePawn(int pawn, bool thinkFirst) override;
  void OfferRollAgain() override;
  void HideMovable() override;

  void Unhighlight();
  // Moves a pawn without sending it; a bot's chosen move first waits its thinking time.
  eng::Routine movePawn(LudoPawnController* pawn, bool delay);
  void RollDiceWithDelay();

  // --- IBoardLink
  void SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex) override;
  void SendPawnHome(eng::GameObject* pawn) override;
  void SetDiceShadow(eng::GameObject* dice, bool shaded) override;
  bool AnyMoveInProgress() const override;
  void ShowRoll(int seat, int value) override;
  void ShowWalk(int seat, int pawn, int steps, const model::Events& events) override;
  void ShowRemoval(const model::Events& events) override;

 private:
  float botDelay();
  int botDiceValue();
  LudoPawnController* pawnOfCurrent(int index) const;
  LudoPawnController* pawnOf(int seat, int index) const;

  bool warnedBotLists_ = false;
};
