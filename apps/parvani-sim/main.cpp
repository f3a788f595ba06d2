// Plays whole matches headless with simulated devices and prints one JSON line per match.
#include <CLI/CLI.hpp>
#include <cstdio>
#include <string>

#include "apps/sim/simulation.h"

int main(int argc, char** argv) {
  CLI::App app{
      "parvani-sim: whole matches with simulated devices on a virtual clock.\n"
      "In-process (no --server) the same seed gives the same run. With --server the account IDs come\n"
      "from the server, and with them the seat order, so runs are no longer identical by seed."};
  sim::SimOptions o;
  std::string mode = "Classic";
  int matches = 1;
  int devices = 0;
  app.add_option("--seats", o.seats, "seats of the room")->check(CLI::IsMember({2, 4}));
  app.add_option("--mode", mode, "rule variant")->check(CLI::IsMember({"Classic", "Master", "Quick"}));
  auto* humans =
      app.add_option("--humans", o.humans, "devices, each with one simulated person (1 to seats)")->check(CLI::Range(1, 4));
  auto* bid = app.add_option("--bid", o.bid, "entry bid in coins (with --road one of the game's bids, default 500)")
                  ->check(CLI::NonNegativeNumber);
  app.add_option("--seed", o.seed, "seed of the run: in-process the same seed gives the same run");
  app.add_option("--matches", matches, "matches to play")->check(CLI::PositiveNumber);
  app.add_option("--log", o.logDir, "folder for one JSONL move log per device and match");
  app.add_option("--records", o.recordsDir,
                 "folder for each match's record from the referee, as <room>.json; the JSON line's \"fair\" is the verifier's result");
  app.add_flag("--device-logs", o.deviceLogs, "with --log: also write each device's debug log");
  auto* server = app.add_option("--server", o.server,
                                "HOST:PORT of a parvani-server's HTTP front: the devices connect over the network; several "
                                "nodes of one game with commas between: device D connects to node D modulo their number");
  auto* device = app.add_option("--device", o.device,
                                "with --server and --devices: run only this device (0-based) of the room; the others "
                                "run in other processes with the same seed and meet in one room")
                     ->check(CLI::NonNegativeNumber);
  auto* devicesOpt = app.add_option("--devices", devices, "with --device: the room's devices (humans), 1 to seats")
                         ->check(CLI::Range(1, 4));
  app.add_option("--pace", o.pace, "with --server: the virtual clock runs at most this many times wall time")
      ->check(CLI::Range(1.0, 200.0));
  app.add_flag("--progress", o.progress, "a line on stderr at every turn start");
  bool everyFrame = false;
  app.add_flag("--every-frame", everyFrame,
               "play every frame instead of passing over frames in which nothing is due (the same run, slower)");
  app.add_flag("--road", o.road,
               "every device goes the player's road: login scene as a new guest, menu, configuration window, "
               "search by matchmaking, match, finish window, menu (the bid must be one of the game's bids)");
  app.add_flag("--private", o.privateRoom, "with --road: device 0 makes a private room and the others join by its code")
      ->needs("--road");
  app.add_flag("--friends", o.friends,
               "with --road: the other devices become device 0's friends on the backend; device 0 makes a private "
               "room and invites them from its friends list over the chat service, and they accept")
      ->needs("--road");
  std::string lag;
  app.add_option("--lag", lag, "DEVICE:MS: that device (0-based) runs MS milliseconds behind the others")
      ->check([](const std::string& v) {
        int d = 0, ms = 0;
        char rest = 0;
        return std::sscanf(v.c_str(), "%d:%d%c", &d, &ms, &rest) == 2 && d >= 0 && d < 4 && ms >= 0 && ms <= 600000
                   ? std::string()
                   : std::string("expected DEVICE:MS, e.g. 1:1500");
      });
  std::string drop;
  app.add_option("--drop", drop,
                 "DEVICE:AT_S:FOR_S[:restart]: that device's realtime connection drops AT_S seconds into the match "
                 "for FOR_S seconds (or, with restart, the device ends then and starts again with the same profile "
                 "FOR_S seconds later); the JSON line's \"rejoined\" says whether it came back into its seat")
      ->check([](const std::string& v) {
        int d = 0;
        double at = 0, len = 0;
        char form[16] = {0};
        int got = std::sscanf(v.c_str(), "%d:%lf:%lf:%15s", &d, &at, &len, form);
        bool ok = (got == 3 || (got == 4 && std::string(form) == "restart")) && d >= 0 && d < 4 && at >= 0 &&
                  at <= 36000 && len >= 0 && len <= 3600;
        return ok ? std::string() : std::string("expected DEVICE:AT_S:FOR_S or DEVICE:AT_S:FOR_S:restart, e.g. 1:30:10");
      });
  device->needs(server)->needs(devicesOpt)->excludes(humans);
  devicesOpt->needs(device);
  CLI11_PARSE(app, argc, argv);
  o.skipIdleFrames = !everyFrame;
  if (o.road && !bid->count()) o.bid = 500;
  if (devicesOpt->count()) o.humans = devices;
  if (!lag.empty()) {
    int ms = 0;
    std::sscanf(lag.c_str(), "%d:%d", &o.lagDevice, &ms);
    o.lagSeconds = ms / 1000.0;
  }
  if (!drop.empty()) {
    char form[16] = {0};
    std::sscanf(drop.c_str(), "%d:%lf:%lf:%15s", &o.dropDevice, &o.dropAt, &o.dropFor, form);
    o.dropRestart = std::string(form) == "restart";
    if (o.road || o.dropDevice >= o.humans || (device->count() && o.dropDevice != o.device)) {
      std::fprintf(stderr, "--drop needs one of this run's devices, off the road\n");
      return 2;
    }
  }
  if (o.humans > o.seats) {
    std::fprintf(stderr, "--humans must not exceed --seats\n");
    return 2;
  }
  if (device->count() && o.device >= o.humans) {
    std::fprintf(stderr, "--device must be less than --devices\n");
    return 2;
  }
  o.mode = mode == "Master" ? MyGameMode::Master : mode == "Quick" ? MyGameMode::Quick : MyGameMode::Classic;

  sim::Simulation simulation(o);
  if (!simulation.error().empty()) {
    std::fprintf(stderr, "parvani-sim: %s\n", simulation.error().c_str());
    return 2;
  }
  int failures = 0;
  for (int n = 0; n < matches; ++n) {
    auto r = o.road ? simulation.RunRoad(n) : simulation.RunMatch(n);
    if ((r.device < 0 && !r.devicesAgree) || !r.failure.empty()) ++failures;
    std::printf("%s\n", sim::ToJsonLine(r).c_str());
    std::fflush(stdout);
  }
  return failures ? 1 : 0;
}
