// Whole matches played headless by simulated devices on one virtual clock, through the real
// match scene, its components, the rooms core and the backend core: in-process, where the same
// options give the same run, or over the network against a running server, where the account
// IDs (and so the seat order) come from the server.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "match/MyGameType.h"

namespace srv {
class ServiceCores;
}
namespace client {
class InProcessServices;
struct NetworkEndpoint;
}

namespace sim {

struct SimOptions {
  int seats = 4;
  MyGameMode mode = MyGameMode::Classic;
  int humans = 1;  // devices, each with one simulated human; the other seats are bots
  int bid = 0;
  uint64_t seed = 1;
  std::string logDir;             // one JSONL file per device and match; empty: none
  bool deviceLogs = false;        // also each device's debug log beside the move logs
  float frameSeconds = 1.f / 30;  // virtual frame length
  // One device runs this far behind the others (its frames start that much later on the
  // virtual clock): what the others send reaches it early, as on a slow phone. -1: none.
  int lagDevice = -1;
  double lagSeconds = 0;
  // One device's realtime connection drops `dropAt` virtual seconds into the match for
  // `dropFor` seconds (no network meanwhile), or with `dropRestart` the device ends then and
  // starts again with the same profile after `dropFor` seconds. -1: nobody drops.
  int dropDevice = -1;
  double dropAt = 0, dropFor = 0;
  bool dropRestart = false;
  double maxVirtualSeconds = 6 * 3600;
  double timeoutChance = 0.04;    // a human lets the clock run out at this share of decisions
  // In-process, without a lagging device and off the road through the screens: pass over
  // frames in which no device has anything due (eng::Device::IdleFrames), which gives the same
  // run as playing every frame. False: every frame is played.
  bool skipIdleFrames = true;

  // Over the network: the server's HTTP address "HOST:PORT"; empty: cores in this process.
  // Several nodes of one game: their addresses with commas between, and device D connects to
  // node D modulo their number (device 0 to the first).
  std::string server;
  // With a server: run only this device (0-based) of the room's `humans`; the others run in
  // other processes and meet in the same room. -1: every device here.
  int device = -1;
  double pace = 20;       // over the network, the virtual clock runs at most this much faster than wall time
  bool progress = false;  // a line on stderr at every turn start

  // The road through the screens (RunRoad): login, menu, configuration window, search, match,
  // finish window, menu. With `privateRoom` device 0 makes a private room and the others type
  // its code.
  bool road = false;
  bool privateRoom = false;
  // With `road`: the other devices become friends of device 0 on the backend, and device 0
  // invites them into its private room from the friends list instead of them typing the code.
  bool friends = false;
  // Each refereed match's record as JSON in this folder, "<room>.json"; empty: none written.
  // The records are checked either way (MatchResult::fair).
  std::string recordsDir;
};

struct MatchResult {
  uint64_t seed = 0;
  std::string mode;
  int seats = 0, humans = 0, turns = 0;
  double virtualSeconds = 0;
  std::vector<std::string> ranking;     // ids in finishing order
  std::map<std::string, int> coins;     // change of "Coins" on the backend per human
  bool devicesAgree = false;
  std::string failure;                  // empty when the match ran to its end
  // Where a device's match model and its board went apart (empty: they agreed throughout).
  std::vector<std::string> modelDisagreements;
  std::string digest;  // SHA-256 over the first device's match model at every turn start and the finishes
  // One device of a room spread over processes (SimOptions::device):
  int device = -1;
  std::string id;                 // its account ID
  std::vector<std::string> left;  // members seen leaving the room during the match
  // The road through the screens:
  bool road = false;
  std::string room;                              // the room's name
  int bots = 0;                                  // bots in the match
  std::vector<std::vector<std::string>> scenes;  // per device, the scenes it passed through
  bool friends = false;
  int invitations = 0;  // sent by device 0 (more than the friends when one went unanswered)
  // The referee's record of the match checked by the verifier (its rolls from the revealed
  // seed, its places from its steps); nothing when no record was looked for.
  std::optional<bool> fair;
  std::string unfair;  // the verifier's first mismatch, or why there was no record
  // Every player's ledger agrees with its coins, and its entries of the match are exactly its
  // bid and its place's prize; nothing when not checked.
  std::optional<bool> ledgerAgrees;
  // With a dropped device: whether it came back into its seat (its match rebuilt from the
  // referee's snapshot); nothing when nobody dropped or the match ended before the drop.
  std::optional<bool> rejoined;
  std::string ledgerMismatch;
};

std::string ToJsonLine(const MatchResult& r);

class Simulation {
 public:
  explicit Simulation(SimOptions options);
  ~Simulation();
  // Why the simulation cannot run (the server does not answer ...); empty when it can.
  const std::string& error() const { return error_; }
  // Plays match number `n` (0-based) to its end.
  MatchResult RunMatch(int n);
  // Plays match number `n` along the road through the screens, from the login scene back to
  // the menu.
  MatchResult RunRoad(int n);

 private:
  SimOptions options_;
  std::unique_ptr<srv::ServiceCores> cores_;
  std::unique_ptr<client::InProcessServices> services_;
  std::unique_ptr<std::vector<client::NetworkEndpoint>> endpoints_;  // over the network: the nodes
  // In-process with a dropped device: the rooms core's clock (its referee's turn clocks and the
  // dropped seat's grace), run on the virtual clock and ticked every frame.
  std::shared_ptr<double> coreClock_;
  std::string error_;
};

}  // namespace sim
