// Match history and dice statistics on the server: how long the backend core takes to answer
// getMatchHistory (20 rows) and getDiceStats (the newest 1 000 rolls) for an account with many
// records, each the record of a whole two-seat match of bots as a referee writes it (every
// roll, step and event), on an SQLite file or on a PostgreSQL database named by --database.
//
//   bench_history --records 200 --seconds 3
#include <CLI/CLI.hpp>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "model/MatchModel.h"
#include "server/backend/backend_core.h"
#include "session/Fairness.h"
#include "session/MatchReplay.h"

namespace {

using Clock = std::chrono::steady_clock;
using srv::json;

// A whole match of two bots, its first seat the account's, as the referee records it.
json MatchRecord(const std::string& account, int n) {
  const std::string seed(32, char(n)), room = "bench-room-" + std::to_string(n);
  model::MatchModel m(model::Variant::Classic, 2, 0);
  json rolls = json::array(), steps = json::array(), events = json::array();
  auto step = [&](session::MatchStep s) {
    session::Apply(m, s);
    steps.push_back({{"op", session::ToString(s.kind)}, {"seat", s.seat}, {"value", s.value}});
    events.push_back({{"seat", s.seat}, {"code", 50}, {"content", std::to_string(s.value) + ";" + std::to_string(s.seat)}});
  };
  step({session::MatchStep::Kind::Start, -1, 0});
  for (int guard = 0; !m.over() && guard < 20000; ++guard) {
    if (m.phase() == model::Phase::AwaitRoll) {
      int v = session::fair::Roll(seed, room, rolls.size(), "");
      rolls.push_back({{"k", rolls.size()}, {"seat", m.current()}, {"value", v}});
      step({session::MatchStep::Kind::Roll, m.current(), v});
    } else {
      step({session::MatchStep::Kind::Move, m.current(), m.botChoice()});
    }
  }
  return {{"room", room},  {"match", room + ":1"}, {"variant", "Classic"}, {"kind", "TwoPlayer"}, {"bid", 500},
          {"first_seat", 0}, {"seats", {{{"seat", 0}, {"id", account}, {"bot", false}}, {{"seat", 1}, {"id", "_BOT1"}, {"bot", true}}}},
          {"commitment", session::fair::Commitment(seed)}, {"client_seeds", ""}, {"server_seed", session::fair::Hex(seed)},
          {"rolls", rolls}, {"steps", steps}, {"events", events}, {"places", json::array()}, {"ended", n}};
}

}  // namespace

int main(int argc, char** argv) {
  std::string database;
  int records = 200;
  double seconds = 3;
  CLI::App app{"time of the backend's match history and dice statistics"};
  app.add_option("--database", database, "a PostgreSQL address (default: an SQLite file)");
  app.add_option("--records", records, "records of the account")->check(CLI::Range(1, 100000));
  app.add_option("--seconds", seconds, "how long to run each request")->check(CLI::Range(0.1, 3600.0));
  CLI11_PARSE(app, argc, argv);

  std::string file;
  srv::BackendConfig config;
  if (database.empty()) {
    file = (std::filesystem::temp_directory_path() / ("bench_history_" + std::to_string(::getpid()) + ".db")).string();
    config.databasePath = file;
  } else {
    config.databasePath = database;
  }
  srv::BackendCore core(config, nullptr);
  auto login = core.handle("loginWithCustomId", {{"customId", "bench-history-" + std::to_string(::getpid())}, {"createAccount", true}}, "");
  const std::string account = login.value("playFabId", ""), session = login.value("sessionTicket", "");
  if (account.empty()) {
    std::fprintf(stderr, "login failed: %s\n", login.dump().c_str());
    return 1;
  }
  size_t bytes = 0;
  for (int i = 0; i < records; ++i) {
    json r = MatchRecord(account, i);
    bytes += r.dump().size();
    if (!core.saveMatchRecord(r["room"], r["match"], {account}, r)) {
      std::fprintf(stderr, "saving record %d failed\n", i);
      return 1;
    }
  }
  std::printf("%d records of %.1f KiB on average\n", records, double(bytes) / records / 1024);
  for (const char* op : {"getMatchHistory", "getDiceStats"}) {
    int done = 0;
    auto start = Clock::now();
    json last;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
      last = core.handle(op, json::object(), session);
      if (!last.value("ok", false)) {
        std::fprintf(stderr, "%s failed: %s\n", op, last.dump().c_str());
        return 1;
      }
      ++done;
    }
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%s: %.2f ms a request (%d requests)\n", op, 1000 * took / done, done);
  }
  if (!file.empty())
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file + suffix);
  return 0;
}
