// The yardstick for the backend figures: plain SQLite in WAL mode on the same machine, with no
// network and no request handling. Each thread has its own connection and runs point reads
// (SELECT by primary key) or single-row upserts, one commit each, for a set time.
//
//   taskset -c 0,1 bench_sqlite_wal --mode reads --threads 2 --seconds 5
//   taskset -c 0,1 bench_sqlite_wal --mode writes --threads 2 --sync full
#include <CLI/CLI.hpp>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The worker threads read this through a reference, so it must not change once they start.
struct Settings {
  std::string mode = "reads";
  std::string sync = "normal";
  int threads = 2;
  double seconds = 5;
  int accounts = 10000;
  std::string path;
};

// sqlite3_errmsg describes the latest call on the connection, so this has to run straight after
// the call that gave rc.
bool check(sqlite3* db, int rc, const char* what) {
  if (rc == SQLITE_OK || rc == SQLITE_DONE || rc == SQLITE_ROW) return true;
  std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
  return false;
}

// Every connection goes through here because synchronous and the busy timeout belong to a
// connection, not to the database file. NOMUTEX drops SQLite's own locking of the connection, so
// two threads must not use one at the same time.
sqlite3* open(const Settings& s) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(s.path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK)
    return nullptr;
  // WAL still lets only one connection write at a time; a writer that finds the lock taken retries
  // for up to 5000 ms before its step fails as busy.
  sqlite3_busy_timeout(db, 5000);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  std::string sync = "PRAGMA synchronous=" + std::string(s.sync == "full" ? "FULL" : "NORMAL");
  sqlite3_exec(db, sync.c_str(), nullptr, nullptr, nullptr);
  return db;
}

// Fixed width, upper-case hex: 255 gives 00000000000000FF. Seeding and the workers both build ids
// here, so the workers' keys match the seeded rows.
std::string accountId(int n) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016X", n);
  return buf;
}

// Fills accounts 0 to accounts - 1 inside one transaction, opened by the BEGIN at the end of the
// schema text, so the rows share a single commit instead of paying for one each. After a failure
// COMMIT is skipped, and closing the connection rolls the rows back.
bool seed(const Settings& s) {
  sqlite3* db = open(s);
  if (!db) return false;
  bool ok = check(db, sqlite3_exec(db,
                                   "CREATE TABLE IF NOT EXISTS user_data (account_id TEXT NOT NULL, key TEXT NOT NULL, "
                                   "value TEXT NOT NULL, public INTEGER NOT NULL, updated INTEGER NOT NULL, "
                                   "PRIMARY KEY (account_id, key)) WITHOUT ROWID; BEGIN",
                                   nullptr, nullptr, nullptr),
                  "schema");
  sqlite3_stmt* st = nullptr;
  // OR REPLACE lets a database from an earlier run be seeded again: its rows go back to the
  // starting value instead of breaking the primary key.
  ok = ok && check(db, sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO user_data VALUES (?, 'Coins', '1000', 1, 0)", -1, &st, nullptr), "prepare");
  for (int i = 0; ok && i < s.accounts; ++i) {
    std::string id = accountId(i);
    sqlite3_bind_text(st, 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
    ok = check(db, sqlite3_step(st), "seed");
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  ok = ok && check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
  sqlite3_close(db);
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App app{"Plain SQLite in WAL mode: point reads or single-row commits per second"};
  app.add_option("--mode", s.mode, "reads or writes")->check(CLI::IsMember({"reads", "writes"}));
  app.add_option("--sync", s.sync, "normal or full")->check(CLI::IsMember({"normal", "full"}));
  app.add_option("--threads", s.threads, "threads, one connection each")->check(CLI::Range(1, 64));
  app.add_option("--seconds", s.seconds, "running time")->check(CLI::Range(0.5, 600.0));
  app.add_option("--accounts", s.accounts, "rows to read and write")->check(CLI::Range(1, 10000000));
  app.add_option("--database", s.path, "database file (default: a new one in the temporary folder)");
  CLI11_PARSE(app, argc, argv);
  // Must be noted before the path is filled in, since it decides at the end whether the files are
  // deleted.
  bool own = s.path.empty();
  if (own) s.path = (std::filesystem::temp_directory_path() / ("parvani_sqlite_wal_" + std::to_string(::getpid()) + ".db")).string();
  // Runs before the threads start, because their statements can only be prepared once the table
  // exists.
  if (!seed(s)) return 1;

  std::atomic<bool> stop{false};
  // One list per thread, all created up front, so each worker appends to its own without a lock.
  std::vector<std::vector<double>> latencies(size_t(s.threads));
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < s.threads; ++t)
    workers.emplace_back([&, t] {
      sqlite3* db = open(s);
      sqlite3_stmt* st = nullptr;
      // The ids drawn below were all seeded, so a write takes the DO UPDATE branch and the table
      // keeps its size during the run.
      const char* sql = s.mode == "reads" ? "SELECT value, public, updated FROM user_data WHERE account_id = ? AND key = 'Coins'"
                                          : "INSERT INTO user_data VALUES (?, 'Coins', ?, 1, ?) ON CONFLICT (account_id, key) "
                                            "DO UPDATE SET value = excluded.value, updated = excluded.updated";
      if (!db || sqlite3_prepare_v3(db, sql, -1, SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK) {
        ++failures;
        return;
      }
      // Seeded by thread number: the threads draw different accounts, and each draws the same
      // sequence in every run.
      std::mt19937 rng(unsigned(t + 1));
      auto& lat = latencies[size_t(t)];
      for (int64_t n = 0; !stop; ++n) {
        std::string id = accountId(int(rng() % unsigned(s.accounts)));
        // The time covers binding, stepping and reset, but not making the id.
        auto t0 = Clock::now();
        sqlite3_bind_text(st, 1, id.data(), int(id.size()), SQLITE_TRANSIENT);
        if (s.mode == "writes") {
          std::string v = std::to_string(n);
          sqlite3_bind_text(st, 2, v.data(), int(v.size()), SQLITE_TRANSIENT);
          sqlite3_bind_int64(st, 3, n);
        }
        int rc;
        // A read returns its row first and needs another step to reach SQLITE_DONE. A write runs
        // outside any explicit transaction, so it commits within its step.
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        }
        if (rc != SQLITE_DONE) ++failures;
        // Needed before the statement can be bound again; for a read it also makes sure its
        // snapshot is released.
        sqlite3_reset(st);
        lat.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      }
      sqlite3_finalize(st);
      sqlite3_close(db);
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
  stop = true;
  // The lists may be read only after the join, when no worker can still append.
  for (auto& w : workers) w.join();

  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  std::sort(all.begin(), all.end());
  // Picks from the sorted times by rank: with 1000 samples, 0.5 reads entry 500 and 0.99 entry
  // 990. The min keeps the index inside the list for q up to 1.
  auto at = [&](double q) { return all.empty() ? 0.0 : all[std::min(all.size() - 1, size_t(q * double(all.size())))]; };
  std::printf("sqlite WAL %s, synchronous=%s, %d threads, %.1f s\n", s.mode.c_str(), s.sync.c_str(), s.threads, s.seconds);
  std::printf("%s %.0f/s  p50 %.3f ms  p99 %.3f ms  max %.3f ms\n", s.mode.c_str(), double(all.size()) / s.seconds, at(0.5), at(0.99),
              all.empty() ? 0.0 : all.back());
  std::printf("errors %d\n", failures.load());
  // A database named by the user is kept; the temporary one goes together with the two side files
  // WAL mode puts next to it.
  if (own)
    for (const char* ext : {"", "-wal", "-shm"}) std::filesystem::remove(s.path + ext);
  return failures ? 1 : 0;
}
