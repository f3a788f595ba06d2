// A board on one device with a fake match screen and a fake room client, seats in slot order
// (seat s sits at colour slot s, the local player at seat 0).
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/SeatDice.h"
#include "match/IMatchScreen.h"
#include "board/BoardController.h"
#include "board/BoardSquare.h"
#include "board/BoardPawn.h"
#include "match/GameManager.h"
#include "match/BoardLink.h"
#include "match/MatchSessionLink.h"
#include "match/RoomLink.h"
#include "match/TurnSteps.h"
#include "match/PlayerObject.h"
#include "scenes/board/board_layout.h"
#include "services/realtime.h"
#include "services/services.h"

namespace boardtest {

constexpr float kFrame = 1.f / 60.f;

class FakeScreen : public eng::Component, public IMatchScreen, public session::Progress {
 public:
  int pauses = 0, restarts = 0, finishTurns = 0, finished = 0;
  int current = 0;
  std::function<void()> onFinishTurn, onFinished;  // a test may drive the turns
  void PauseTimers() override { ++pauses; }
  void restartTimer() override { ++restarts; }
  void SendFinishTurn() override {
    ++finishTurns;
    if (onFinishTurn) onFinishTurn();
  }
  void FinishedGame() override {
    ++finished;
    if (onFinished) onFinished();
  }
  // The turn's next steps as the match screen takes them, on this fixture's board.
  void RollShown(int seat, int value) override {
    if (auto* b = GameManager::Instance().match.boardTurns) match::AfterRollShown(*this, *b, *this, seat, value);
  }
  void WalkShown(int seat, const model::Events& events) override {
    if (auto* b = GameManager::Instance().match.boardTurns) match::AfterWalkShown(*this, *b, *this, seat, events);
  }
  void ClockRanOut() override { SendFinishTurn(); }
  int getCurrentPlayerIndex() const override { return current; }
  eng::AudioSource* getMyTurnSource() const override { return nullptr; }
  // How far the match is shown: begun, at the current seat, walking as the board walks.
  bool begun() const override { return true; }
  bool ended() const override { return false; }
  int shownSeat() const override { return current; }
  bool walking() const override { return BoardPawn::AnyMoveInProgress(); }
};

// Keeps what is raised; in a room from the start.
class FakeRealtime : public svc::IRealtime {
 public:
  struct Raised {
    uint8_t code;
    svc::json content;
  };
  std::vector<Raised> raised;
  std::vector<svc::IRealtimeListener*> listeners;

  void AddListener(svc::IRealtimeListener* l) override { listeners.push_back(l); }
  void RemoveListener(svc::IRealtimeListener* l) override { std::erase(listeners, l); }
  void SetAuthValues(const svc::RealtimeAuthValues&) override {}
  bool Connect(const svc::RealtimeSettings&) override { return true; }
  void Disconnect() override {}
  svc::RealtimeState State() const override { return svc::RealtimeState::InRoom; }
  bool IsConnectedAndReady() const override { return true; }
  bool InLobby() const override { return false; }
  bool InRoom() const override { return true; }
  void SetNickName(const std::string&) override {}
  const std::string& NickName() const override { return nick_; }
  const std::string& UserId() const override { return nick_; }
  int LocalActorNumber() const override { return 1; }
  bool IsMasterClient() const override { return true; }
  bool JoinLobby() override { return false; }
  bool LeaveLobby() override { return false; }
  const std::vector<svc::RoomListEntry>& RoomList() const override { return rooms_; }
  bool JoinRandomRoom(const svc::json&, int) override { return false; }
  bool CreateRoom(const std::string&, const svc::RoomOptions&) override { return false; }
  bool JoinRoom(const std::string&) override { return false; }
  bool LeaveRoom() override { return false; }
  bool SetRoomOpen(bool) override { return false; }
  bool SetRoomVisible(bool) override { return false; }
  const svc::RoomInfo* CurrentRoom() const override { return nullptr; }
  bool RaiseEvent(uint8_t code, const svc::json& content, bool) override {
    raised.push_back({code, content});
    return true;
  }
  void SendOutgoingCommands() override {}
  void SetKeepAliveInBackground(float) override {}
  float KeepAliveInBackground() const override { return 0; }

 private:
  std::string nick_ = "P0";
  std::vector<svc::RoomListEntry> rooms_;
};

// One device with its board; seats in slot order.
class Rig {
 public:
  explicit Rig(uint64_t seed = 1) : device(eng::DeviceOptions{"device", seed, nullptr}), scope(device) {
    svc::DeviceServices(device).realtime = realtime;
  }

  // Builds the board for a mode; seat s is a bot when `bots` says so. Member numbers: seat s
  // has member s + 1 for humans.
  void build(MyGameMode mode, std::vector<bool> bots = {false, false, false, false}) {
    auto& gm = GameManager::Instance();
    gm.choice.mode = mode;
    gm.match.needToKillOpponentToEnterHome = mode != MyGameMode::Classic;
    gm.match.myPlayerIndex = 0;
    {
      eng::BuildScope build(device);
      auto* canvas = device.CreateObject("Canvas");
      canvas->transform().sizeDelta = {1080, 1920};
      auto* guiObject = device.CreateObject("GameGui", canvas);
      screen = guiObject->AddComponent<FakeScreen>();
      board = board_scene::BuildBoard(device, canvas);
      board.controller->GameGui = guiObject;
      for (int slot = 0; slot < 4; ++slot) {
        auto dice = board_scene::BuildDice(device, canvas, board, slot);
        board_scene::ConnectDice(board, slot, dice.root);
        dices.push_back(dice.controller);
      }
    }
    gm.match.playerObjects.clear();
    for (int seat = 0; seat < int(bots.size()); ++seat) {
      std::string id = bots[size_t(seat)] ? "_BOT" + std::to_string(seat) : "P" + std::to_string(seat);
      auto po = std::make_shared<PlayerObject>("Player" + std::to_string(seat), id, nullptr);
      po->dice = dices[size_t(seat)]->gameObject();
      for (auto* go : board.pawnObjects[size_t(seat)]) po->pawns.push_back(go);
      po->homeLockObjects = board.homeLocks[size_t(seat)];
      if (gm.match.needToKillOpponentToEnterHome) po->homeLockObjects->SetActive(true);
      for (auto* p : board.pawns[size_t(seat)]) p->setPlayerIndex(seat);
      gm.match.playerObjects.push_back(po);
    }
    newModel(mode);
    setCurrent(0);
    device.Frame(kFrame);
  }

  // The match model decides the board's moves; a test's position goes into it as well.
  void newModel(MyGameMode mode) {
    auto& gm = GameManager::Instance();
    std::vector<session::SeatSetup> seats;
    for (int s = 0; s < int(gm.match.playerObjects.size()); ++s) {
      auto& po = *gm.match.playerObjects[size_t(s)];
      seats.push_back({po.id, po.isBot, po.isBot ? 0 : s + 1});
    }
    auto* s = match::NewSession(mode, std::move(seats), 0, 0, screen);
    s->SetBotLists(botRolls, botDelays);
    s->Start();
  }
  // The room's shared bot lists, for this match and every one a reset makes.
  void setBotLists(std::vector<int32_t> rolls, std::vector<float> delays) {
    botRolls = std::move(rolls);
    botDelays = std::move(delays);
    match::Session()->SetBotLists(botRolls, botDelays);
  }
  std::vector<int32_t> botRolls;
  std::vector<float> botDelays;
  model::MatchModel& rules() { return match::Session()->position(); }

  // An event from another device as the match screen hands it on: into the session's inbox,
  // and what the session applies shown on the board; what it refuses is kept in `refused`.
  void receive(uint8_t code, const nlohmann::json& content, int sender) {
    auto* s = match::Session();
    auto note = [&](const session::Decision& d) {
      if (d.outcome.verdict == session::Verdict::Refused) refused.push_back(d.outcome.reason);
      for (auto& show : d.shows) match::ShowOnBoard(show);
    };
    note(s->Receive(code, match::ToPayload(content), sender));
    while (auto d = s->Next()) note(*d);
  }

  void setCurrent(int seat) {
    rules().SetCurrent(seat);
    auto& gm = GameManager::Instance();
    gm.match.currentPlayer = gm.match.playerObjects[size_t(seat)];
    screen->current = seat;
  }

  // Every pawn back in its base, no joints, home locks as a new match of `mode` has them.
  void reset(MyGameMode mode) {
    auto& gm = GameManager::Instance();
    gm.choice.mode = mode;
    gm.match.needToKillOpponentToEnterHome = mode != MyGameMode::Classic;
    for (auto* sq : board.squares) sq->pawns.clear();
    for (auto& row : board.pawns)
      for (auto* p : row) {
        p->currentPosition = -1;
        p->isOnBoard = false;
        p->pawnInJoint = nullptr;
        p->mainInJoint = false;
        p->canMakeJoint = mode == MyGameMode::Master;
        p->rect->anchoredPosition = p->initPosition;
        p->Highlight(false);
      }
    for (auto& po : gm.match.playerObjects) {
      po->canEnterHome = false;
      po->finishedPawns = 0;
    }
    newModel(mode);
    rules().SetCurrent(screen->current);
  }
  void setCanEnterHome(int s, bool can) {
    seat(s).canEnterHome = can;
    if (GameManager::Instance().choice.mode != MyGameMode::Classic) rules().SetCanEnterHome(s, can);
  }
  void setFinishedPawns(int s, int count) {
    seat(s).finishedPawns = count;
    rules().SetFinishedPawns(s, count);
  }

  BoardPawn* pawn(int seat, int i) { return board.pawns[size_t(seat)][size_t(i)]; }
  BoardController& controller() { return *board.controller; }
  PlayerObject& seat(int s) { return *GameManager::Instance().match.playerObjects[size_t(s)]; }

  // Stands a pawn on entry `pos` of its route, listed there.
  void place(BoardPawn* p, int pos) {
    p->currentPosition = pos;
    p->isOnBoard = true;
    p->path[size_t(pos)]->AddPawn(p);
    p->rect->anchoredPosition = p->path[size_t(pos)]->position();
    rules().Place(p->playerIndex, p->index, pos);
  }
  // Two pawns of one colour joined on entry `pos`; `main` arrived last.
  void joint(BoardPawn* other, BoardPawn* main, int pos) {
    place(other, pos);
    place(main, pos);
    main->pawnInJoint = other;
    main->mainInJoint = true;
    other->pawnInJoint = main;
    other->mainInJoint = false;
    rules().Join(main->playerIndex, main->index, other->index);
    for (auto* p : {other, main}) {
      p->pawnTop->SetActive(false);
      p->pawnTopMultiple->SetActive(true);
    }
  }
  void run(float seconds) {
    for (float t = 0; t < seconds - 1e-6f; t += kFrame) device.Frame(kFrame);
  }
  // The current player's roll as the dice hands it over, after its animation (the model has
  // it from the start of the roll).
  void localRoll(int value) {
    rules().Roll(value);
    screen->RollShown(screen->current, value);
  }
  bool highlighted(BoardPawn* p) { return p->highlight->activeSelf() && p->button()->interactable; }
  // Turn decisions taken for a human so far: another roll (EnableShot vibrates) or a turn end.
  int decisions() { return device.vibrationCount() + screen->finishTurns; }

  std::vector<session::Reason> refused;
  eng::Device device;
  eng::DeviceScope scope;
  std::shared_ptr<FakeRealtime> realtime = std::make_shared<FakeRealtime>();
  FakeScreen* screen = nullptr;
  board_scene::BoardObjects board;
  std::vector<SeatDice*> dices;
};

class MatchBoard : public ::testing::Test, public Rig {};

}  // namespace boardtest
