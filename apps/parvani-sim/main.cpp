// Plays whole matches headless with simulated devices and prints one JSON line per match.
#include <CLI/CLI.hpp>
#include <cstdio>

#include "platform/sim/simulation.h"

int main(int argc, char** argv) {
  CLI::App app{"parvani-sim: whole matches with simulated devices on a virtual clock"};
  sim::SimOptions o;
  std::string mode = "Classic";
  int matches = 1;
  app.add_option("--seats", o.seats, "seats of the room")->check(CLI::IsMember({2, 4}));
  app.add_option("--mode", mode, "rule variant")->check(CLI::IsMember({"Classic", "Master", "Quick"}));
  app.add_option("--humans", o.humans, "devices, each with one simulated person (1 to seats)")->check(CLI::Range(1, 4));
  app.add_option("--bid", o.bid, "entry bid in coins")->check(CLI::NonNegativeNumber);
  app.add_option("--seed", o.seed, "seed of the run: the same seed gives the same run");
  app.add_option("--matches", matches, "matches to play")->check(CLI::PositiveNumber);
  app.add_option("--log", o.logDir, "folder for one JSONL move log per device and match");
  app.add_flag("--device-logs", o.deviceLogs, "with --log: also write each device's debug log");
  CLI11_PARSE(app, argc, argv);
  if (o.humans > o.seats) {
    std::fprintf(stderr, "--humans must not exceed --seats\n");
    return 2;
  }
  o.mode = mode == "Master" ? MyGameMode::Master : mode == "Quick" ? MyGameMode::Quick : MyGameMode::Classic;

  sim::Simulation simulation(o);
  int failures = 0;
  for (int n = 0; n < matches; ++n) {
    auto r = simulation.RunMatch(n);
    if (!r.devicesAgree || !r.failure.empty()) ++failures;
    std::printf("%s\n", sim::ToJsonLine(r).c_str());
    std::fflush(stdout);
  }
  return failures ? 1 : 0;
}
