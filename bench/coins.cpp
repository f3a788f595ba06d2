// Coins on the server: how many ledger changes the backend core makes a second on an SQLite
// file (or on a PostgreSQL database named by --database). Each thread has its own accounts
// and calls the core directly for a set time.
//   --mode spins:   paid wheel spins (one ledger entry each: the prize less the cost)
//   --mode matches: two-seat matches, bids taken into escrow and the winner paid (three entries)
//
//   taskset -c 0,1 bench_coins --mode spins --threads 2 --seconds 5
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/backend/backend_core.h"

namespace {

using Clock = std::chrono::steady_clock;
using srv::json;

struct Settings {
  std::string mode = "spins";
  std::string database;  // empty: an SQLite file in the temporary folder
  int threads = 2;
  double seconds = 5;
};

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App app{"ledger changes per second of the backend core"};
  app.add_option("--mode", s.mode, "spins or matches")->check(CLI::IsMember({"spins", "matches"}));
  app.add_option("--database", s.database, "a PostgreSQL address (default: an SQLite file)");
  app.add_option("--threads", s.threads, "threads calling the core")->check(CLI::Range(1, 256));
  app.add_option("--seconds", s.seconds, "how long to run")->check(CLI::Range(0.1, 3600.0));
  CLI11_PARSE(app, argc, argv);

  std::string file;
  srv::BackendConfig config;
  if (s.database.empty()) {
    file = (std::filesystem::temp_directory_path() / ("bench_coins_" + std::to_string(::getpid()) + ".db")).string();
    config.databasePath = file;
  } else {
    config.databasePath = s.database;
  }
  config.economy.guestStartCoins = 1'000'000'000;
  config.economy.wheelCost = 1;
  srv::BackendCore core(config, nullptr);

  // Two accounts per thread.
  std::vector<std::pair<std::string, std::string>> players;  // account, session
  for (int i = 0; i < 2 * s.threads; ++i) {
    auto r = core.handle("loginWithCustomId", {{"customId", "bench-coins-" + std::to_string(::getpid()) + "-" + std::to_string(i)},
                                               {"createAccount", true}}, "");
    if (!r.value("ok", false)) {
      std::fprintf(stderr, "login failed: %s\n", r.dump().c_str());
      return 1;
    }
    players.emplace_back(r.at("playFabId"), r.at("sessionTicket"));
  }

  std::atomic<bool> stop{false};
  std::atomic<long> done{0}, failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < s.threads; ++t)
    threads.emplace_back([&, t] {
      const auto& [a, sa] = players[size_t(2 * t)];
      const auto& b = players[size_t(2 * t + 1)].first;
      for (long n = 0; !stop; ++n) {
        bool ok;
        if (s.mode == "spins") {
          ok = core.handle("spinWheel", {{"paid", true}}, sa).value("ok", false);
        } else {
          std::string match = "bench-" + std::to_string(t) + "-" + std::to_string(n);
          ok = core.takeMatchBids({match, "TwoPlayer", 100, {a, b}}).taken &&
               core.settleMatch({match, "TwoPlayer", {a, b}, {}, {{a, 200}}});
        }
        (ok ? done : failed)++;
      }
    });
  auto start = Clock::now();
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
  stop = true;
  for (auto& th : threads) th.join();
  double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("%s: %d threads, %.0f %s/s (%ld failed)\n", s.mode.c_str(), s.threads, double(done) / seconds,
              s.mode == "spins" ? "spins" : "matches", long(failed));
  if (!file.empty())
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
  return failed > 0 ? 1 : 0;
}
