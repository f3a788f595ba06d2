// The board controller, an adapter of the match model. It lights the pawns and moves the pawn
// the match screen names after a roll (as the session decided), plays the bots' rolls and
// thinking times from the room's shared lists, and shows the rolls and moves of other devices
// that the match session took from its inbox.
#pragma once

#include <array>
#include <vector>

#include "match/BoardLink.h"
#include "match/IBoardTurns.h"
#include "services/engine.h"

class IMatchScreen;
class BoardPawn;

class BoardController : public eng::Component, public IBoardTurns, public IBoardLink {
 public:
  std::vector<eng::GameObject*> dice;  // by screen seat; entry 0 is the local player's
  eng::GameObject* GameGui = nullptr;  // carries the match screen (an IMatchScreen)
  IMatchScreen* gUIController = nullptr;
  std::array<std::vector<BoardPawn*>, 4> pawnsOfSlot;  // by colour slot
  eng::GameObject* gameBoard = nullptr;
  eng::GameObject* gameBoardScaler = nullptr;
  int steps = 5;  // the value of the roll under way
  int botCounter = 0;

  // Registers as the match's turn interface before anything else of the scene starts.
  void Awake() override;
  void OnDestroy() override;

  // --- IBoardTurns
  void setMyTurn() override;
  void setOpponentTurn() override;
  void BotTurn() override;
  void ShowMovable(int value, const std::vector<int>& pawns) override;
  void MovePawn(int pawn, bool thinkFirst) override;
  void OfferRollAgain() override;
  void HideMovable() override;

  void Unhighlight();
  // Moves a pawn without sending it; a bot's chosen move first waits its thinking time.
  eng::Routine movePawn(BoardPawn* pawn, bool delay);
  void RollDiceWithDelay();

  // --- IBoardLink
  void SetPawnPlayerIndex(eng::GameObject* pawn, int seatIndex) override;
  void SendPawnHome(eng::GameObject* pawn) override;
  void SetDiceShadow(eng::GameObject* dice, bool shaded) override;
  bool AnyMoveInProgress() const override;
  void ShowRoll(int seat, int value) override;
  void ShowWalk(int seat, int pawn, int steps, const model::Events& events) override;
  void ShowRemoval(const model::Events& events) override;
  void ShowPosition(const model::MatchModel& model) override;

 private:
  float botDelay();
  int botDiceValue();
  BoardPawn* pawnOfCurrent(int index) const;
  BoardPawn* pawnOf(int seat, int index) const;

  bool warnedBotLists_ = false;
};
