// Parts of the simulator shared by its two roads (rooms made directly, and the road through
// the screens): the simulated person, the device record, the observers of the match and the
// digest of a device's view.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "apps/sim/simulation.h"
#include "services/engine.h"
#include "services/realtime.h"

class SeatDice;
class PlayerObject;
namespace client {
struct NetworkEndpoint;
}

namespace sim::parts {

using json = nlohmann::json;

uint64_t Mix(uint64_t a, uint64_t b);

// A person at the device: presses the dice and a highlighted pawn after a pause, and now and
// then does nothing so that the turn clock runs out.
class SimHuman : public eng::Component {
 public:
  eng::Random random{1};
  double timeoutChance = 0.04;

  void Update() override;
  // Idle while what it could press stays the same and its press is not due.
  int IdleFrames(float gameDelta, int most) const override;

 private:
  enum class Pending { None, Roll, Move };
  Pending pending_ = Pending::None;
  bool skip_ = false;
  double at_ = 0;

  // The local seat's dice and pawn buttons, looked up again only when the seat's objects or
  // the scene change (pawns and dice live as long as their scene).
  mutable const PlayerObject* seat_ = nullptr;
  mutable const eng::GameObject* diceObject_ = nullptr;
  mutable std::vector<eng::GameObject*> pawnObjects_;
  mutable int scene_ = -1;
  mutable SeatDice* dice_ = nullptr;
  mutable std::vector<eng::Button*> pawnButtons_;

  static bool pressable(eng::Button* b) { return b && b->interactable && b->isActiveAndEnabled(); }
  void refreshReferences(const PlayerObject& me) const;
  // What could be pressed now: the dice (returned in `dice`), pawns (`movable` of them) or
  // nothing.
  Pending look(eng::Button*& dice, int& movable) const;
};

// What the simulation itself needs to hear from the room over the network.
class SimListener : public svc::IRealtimeListener {
 public:
  bool joinFailed = false;
  std::set<int> ready;            // members that have filled their roster
  std::set<int> done;             // members whose match is over
  std::vector<std::string> left;  // members that left the room
  void OnJoinRoomFailed(const std::string&, const std::string&) override { joinFailed = true; }
  void OnEvent(uint8_t code, const json&, int sender) override;
  void OnPlayerLeftRoom(const svc::RoomMember& m) override { left.push_back(m.userId.empty() ? m.nickname : m.userId); }
};

// Sent by a device of a room spread over processes once its roster is filled, so that the first
// device starts only when nobody can miss the start. Outside the game's own event codes.
constexpr uint8_t kRosterReady = 230;
// Sent when the match is over on a device; no process leaves the room before every other one
// still there has said it too, so that an ordinary end is never taken for a member leaving.
constexpr uint8_t kMatchOver = 231;

struct SimDevice {
  SimListener listener;  // declared first: it outlives the device's realtime client
  int index = 0;         // the device's number in the room
  std::unique_ptr<eng::Device> device;
  std::string customId, id, token;
  bool newlyCreated = false;
  bool loggedIn = false, dataRead = false, tokenReady = false, failed = false;
  int coinsBefore = 0, coinsAfter = 0;
  bool coinsAfterRead = false;
  std::vector<json> log;  // the move log, made only when it is written (keepLog)
  bool keepLog = false;
  std::vector<std::string> turnStates;
  std::vector<std::pair<int, int>> finishes;  // seat, place
  std::vector<std::string> disagreements;     // between the screen and the match model
  bool matchLogged = false;
  bool over = false;
  // Dropped (its connection gone, or the device ended) and not back in its seat yet: what it
  // shows meanwhile is not the match's and is not compared.
  bool away = false;
  bool rejoined = false;  // its match was rebuilt from the referee's snapshot
  bool justRejoined = false;  // rebuilt, and no turn start shown since
  double deviceTime = 0;  // virtual seconds this device has run (it may lag the clock)
  int turns = 0;
  std::string error;
  // The road through the screens (RunRoad).
  std::vector<std::string> scenes;  // in the order the device passed through them
  std::string room;                 // the room of the match
  int bots = 0;
  int stage = 0;
  double stageSince = 0;
};

// Device `i` of match `n`, seeded from the run's seed; `store` null: the device's default store.
std::unique_ptr<SimDevice> NewSimDevice(const SimOptions& o, int n, int i, std::shared_ptr<eng::KeyValueStore> store = nullptr);
// Whether the object at `path` is shown.
bool ActiveAt(eng::Device& d, const std::string& path);
// Presses the button at `path` as a person would; false when there is none to press.
bool PressAt(eng::Device& d, const std::string& path);

// The match model's pawns at a turn start, as every device must have them: route positions and
// joints per seat. The digest is made of these.
std::string ModelState();
// The same text from the board's pawns, which must show the model at every turn start.
std::string BoardState();
// The match's first line of a move log: mode, bid, first seat, seats and protected squares.
json MatchEvent(const SimOptions& o);
// Follows the match on the device: turns, rolls, moves, finishes and the end.
void Observe(SimDevice& sd, const SimOptions& o, int n);
// One JSONL move log per device (and its debug log with `deviceLogs`) in `logDir`, if set.
void WriteLogs(const std::vector<std::unique_ptr<SimDevice>>& devs, const SimOptions& o, int n);
// Asks the backend for the device's coins after the match (coinsAfter, then coinsAfterRead).
void AskCoinsAfter(SimDevice& sd);
// Holds the caller until `seconds` of wall time have passed since `frameEnd`, the end of the
// previous frame, and moves `frameEnd` on by as much; a frame that already took longer makes now
// the end.
void PaceFrame(std::chrono::steady_clock::time_point& frameEnd, double seconds);
// The node device `index` connects to: the nodes in turn, device 0 on the first.
const client::NetworkEndpoint& NodeOf(const std::vector<client::NetworkEndpoint>& nodes, int index);
// SHA-256 over the device's turn states (the model's) and finishes (places the model gave).
std::string Digest(const SimDevice& sd);

}  // namespace sim::parts
