// Whole matches played headless by simulated devices on one virtual clock, through the real
// match scene, its components, the rooms core and the backend core. The same options give the
// same run.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "match/MyGameType.h"

namespace srv {
class ServiceCores;
}
namespace client {
class InProcessServices;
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
  double maxVirtualSeconds = 6 * 3600;
  double timeoutChance = 0.04;    // a human lets the clock run out at this share of decisions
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
};

std::string ToJsonLine(const MatchResult& r);

class Simulation {
 public:
  explicit Simulation(SimOptions options);
  ~Simulation();
  // Plays match number `n` (0-based) to its end.
  MatchResult RunMatch(int n);

 private:
  SimOptions options_;
  std::unique_ptr<srv::ServiceCores> cores_;
  std::unique_ptr<client::InProcessServices> services_;
};

}  // namespace sim
