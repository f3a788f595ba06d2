// Match scenes on devices stepped together on one virtual clock, in one fake room. The board's
// turn interface is replaced by a recorder, so each test decides when a turn ends, as the board
// would, and reads what the match screen asked of the board.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "accounts/MyPlayerData.h"
#include "fake_room.h"
#include "server/referee/match_referee.h"
#include "match/MatchScreen.h"
#include "match/GameManager.h"
#include "match/IBoardTurns.h"
#include "match/MatchObserver.h"
#include "match/PlayerAvatarController.h"
#include "match/PlayerObject.h"
#include "services/engine.h"
#include "tests/support/memory_backend.h"

namespace matchtest {

struct FakeBoard : IBoardTurns {
  std::vector<std::string> calls;
  void setMyTurn() override { calls.push_back("my"); }
  void setOpponentTurn() override { calls.push_back("opponent"); }
  void BotTurn() override { calls.push_back("bot"); }
  void ShowMovable(int, const std::vector<int>&) override { calls.push_back("movable"); }
  void MovePawn(int, bool) override { calls.push_back("move"); }
  void OfferRollAgain() override { calls.push_back("again"); }
  void HideMovable() override {}
  int count(const std::string& c) const { return int(std::count(calls.begin(), calls.end(), c)); }
};

// Counts ready events as the online hub does.
struct HubStandIn : svc::IRealtimeListener {
  eng::Device* device = nullptr;
  void OnEvent(uint8_t code, const nlohmann::json&, int sender) override {
    if (code == 179) device->Singleton<GameManager>().roster.readyMembers.insert(sender);
  }
};

struct Player {
  std::string id;
  std::unique_ptr<eng::Device> device;
  std::shared_ptr<fake::FakeRealtime> realtime;  // empty when offline
  FakeBoard board;
  HubStandIn hub;
  // What the match observers heard on this device: room events refused (code, reason) and
  // disagreements between the screen and the model.
  std::vector<std::pair<uint8_t, session::Reason>> refused;
  std::vector<std::string> disagreements;

  GameManager& gm() { return device->Singleton<GameManager>(); }
  MatchScreen* gui() const;
  eng::GameObject* find(const std::string& path) const { return device->FindPath(path); }
  bool press(const std::string& path);
  // Seat index (turn order) of an identifier on this device.
  int seatOf(const std::string& id);
  PlayerAvatarController* panelOf(const std::string& id);
  int coins() { return gm().local.myPlayerData.GetCoins(); }
  std::string record(const std::string& key) {
    auto& d = gm().local.myPlayerData.data;
    return d && d->count(key) ? d->at(key) : "";
  }

  // What the board does before it tells the match screen, on this device's match model: the
  // current seat's last pawn goes home (so it finishes), or its turn ends.
  void modelFinishesCurrentSeat();
  void modelEndsCurrentTurn();
};

struct MatchOptions {
  MyGameType type = MyGameType::FourPlayer;
  MyGameMode mode = MyGameMode::Classic;
  int bid = 500;
  int first = 0;           // firstPlayerInGame
  int coins = 10000;
  bool offline = false;
  bool realBoard = false;  // keep the scene's own board controller
  bool refereed = false;   // the room has the rooms service's referee: it draws every roll
  // Players whose match screen is rebuilt from a referee's snapshot instead of starting the match
  // (a device back in its seat after its connection dropped), by player ID.
  std::map<std::string, std::shared_ptr<const session::MatchSnapshot>> rejoined;
};

class Rig {
 public:
  testsupport::MemoryBackend backend;  // outlives the devices that talk to it
  fake::FakeRoom room;
  std::shared_ptr<srv::RefereeFactory> referees;
  std::vector<nlohmann::json> records;  // the referee's records of finished matches
  std::vector<std::unique_ptr<Player>> players;
  bool realBoard = false;

  // A player on a device of its own; humans in `humans` join the room, bots fill `bots` slots.
  // Every device sees the other humans and the bots in its roster.
  void Start(const std::vector<std::string>& humans, int bots, const MatchOptions& o = {});
  Player& operator[](size_t i) { return *players[i]; }

  // Steps every device for `seconds` of game time in frames of `dt`.
  void Run(float seconds, float dt = 0.05f);
  // Steps until `done` holds (at most `limit` seconds); false when it never did.
  bool RunUntil(const std::function<bool()>& done, float limit = 30.f, float dt = 0.05f);
  // Steps until the backend confirmed every record write of every player.
  void Settle();
};

// Presses the local dice when it may be rolled, then the first pawn offered.
void Autoplay(Player& p);
// The room's shared bot lists, as the hub reads them from the room: bots wait `delay` seconds
// (and a little more now and then) before each roll and each choice.
void ShareBotLists(Rig& rig, float delay = 2.0f);

}  // namespace matchtest
