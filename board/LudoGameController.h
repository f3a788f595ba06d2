// The board controller, an adapter of the match model. After every roll it lights the pawns the
// model lets the current player move, moves a lone candidate by itself, lets a human choose
// otherwise and moves a bot's choice as the model scores it; it plays the bots' rolls and moves
// from the room's shared lists, and replays rolls and moves that arrive from other devices
// once the model accepts them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "match/BoardLink.h"
#include "match/IMiniGame.h"
#include "services/engine.h"
#include "services/realtime.h"

class IMatchScreen;
class LudoPawnController;

class LudoGameController : public eng::Component,
                           public IMiniGame,
                           public IBoardLink,
                           public svc::IRealtimeListener {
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
  // Board events from other devices that waited for this device to reach their point.
  void Update() override;
  int IdleFrames(float, int most) const override { return waiting_.empty() ? most : 0; }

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
  uint64_t OldestWaitingArrival() const override;

  // --- room events
  void OnEvent(uint8_t code, const nlohmann::json& content, int senderActorNumber) override;
  // Sends a board event to the other members when this device is in a room.
  void RaiseBoardEvent(uint8_t code, const std::string& payload);

 private:
  float botDelay();
  int botDiceValue();
  // What became of a board event from another device.
  enum class Outcome { Done, Later };  // Later: this device has not reached its point yet
  Outcome receive(uint8_t code, const std::string& payload, int sender);
  Outcome receiveDiceRoll(const std::string& payload, int sender);
  Outcome receivePawnMove(const std::string& payload, int sender);
  Outcome receivePawnRemove(const std::string& payload, int sender);
  bool fromSeat(int seat, int sender) const;
  LudoPawnController* pawnOfCurrent(int index) const;

  struct Waiting {
    uint64_t arrival;
    uint8_t code;
    std::string payload;
    int sender;
  };
  std::deque<Waiting> waiting_;
  bool listening_ = false;
  bool warnedBotLists_ = false;
};
