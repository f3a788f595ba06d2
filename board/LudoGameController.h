// The board controller, an adapter of the match model. After every roll it lights the pawns the
// model lets the current player move, moves a lone candidate by itself, lets a human choose
// otherwise and moves a bot's choice as the model scores it; it plays the bots' rolls and moves
// from the room's shared lists, and shows the rolls and moves of other devices that the match
// session took from its inbox.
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
  std::vector<LudoPawnController*> botPawns;

  // Registers as the match's turn interface before anything else of the scene starts.
  void Awake() override;
  void OnDestroy() override;

  // --- IMiniGame
  void setMyTurn() override;
  void setOpponentTurn() override;
  // Not used by this board: logs and does nothing.
  void CheckShot() override;
  void BotTurn(bool first) override;

  // After a roll, on the device that decides the current player's moves: what the match model
  // allows is lit, a lone candidate moves by itself, a bot chooses as the model says, and a
  // roll that passed the turn ends it a second later.
  void HighlightPawnsToMove(int player, int steps);
  void Unhighlight();
  // Moves a pawn without sending it; a bot's chosen move first waits its thinking time.
  eng::Routine movePawn(LudoPawnController* pawn, bool delay);
  void sendFinishTurnWithDelay();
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
