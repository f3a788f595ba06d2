// The backend on PostgreSQL against its yardstick, in one run on the same processors: first
// the backend core (its requests called directly, as the HTTP front calls them, with no
// network in between), then a small libpq program of our own sending the same statements for
// the same requests, one connection per thread. Both on one private PostgreSQL 15 server that
// this program starts (with fsync on), or on the database given with --database.
//
//   taskset -c 2,3 bench_postgres --threads 16 --seconds 5
//
// Reads are getUserData of one key of the thread's own account; writes are updateUserData of
// one key. The yardstick runs each request as the store does, in one transaction: reads
// BEGIN READ ONLY, the session, the account, the key, COMMIT; writes BEGIN, the session, the
// upsert, the key count, COMMIT.
#include <CLI/CLI.hpp>
#include <libpq-fe.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "server/backend/backend_core.h"
#include "server/common/token.h"
#include "tests/support/postgres_instance.h"

namespace {

using Clock = std::chrono::steady_clock;
using srv::json;

struct Settings {
  int threads = 16;
  double seconds = 5;
  int pool = 0;  // 0: one reader per thread
  std::string database;
  std::string only;  // "reads" or "writes": that half alone
};

struct Figure {
  double perSecond = 0;
  double p50Us = 0, p99Us = 0;
  long failed = 0;
};

// Runs `op(thread)` on every thread for the set time; `op` answers whether it succeeded.
template <class Op>
Figure Measure(const Settings& s, Op op) {
  std::atomic<bool> stop{false};
  std::vector<std::vector<float>> latencies(size_t(s.threads));
  std::vector<long> failed(size_t(s.threads), 0);
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int t = 0; t < s.threads; ++t)
    threads.emplace_back([&, t] {
      auto& lat = latencies[size_t(t)];
      lat.reserve(1 << 20);
      while (!stop.load(std::memory_order_relaxed)) {
        auto a = Clock::now();
        if (!op(t)) ++failed[size_t(t)];
        lat.push_back(std::chrono::duration<float, std::micro>(Clock::now() - a).count());
      }
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(s.seconds));
  stop = true;
  for (auto& th : threads) th.join();
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  std::vector<float> all;
  Figure f;
  for (int t = 0; t < s.threads; ++t) {
    all.insert(all.end(), latencies[size_t(t)].begin(), latencies[size_t(t)].end());
    f.failed += failed[size_t(t)];
  }
  std::sort(all.begin(), all.end());
  f.perSecond = double(all.size() - size_t(f.failed)) / elapsed;
  if (!all.empty()) {
    f.p50Us = all[all.size() / 2];
    f.p99Us = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  }
  return f;
}

// One connection of the yardstick, its statements prepared once.
class Raw {
 public:
  explicit Raw(const std::string& url) : c_(PQconnectdb(url.c_str())) {
    if (PQstatus(c_) != CONNECTION_OK) throw std::runtime_error(PQerrorMessage(c_));
    exec("SET synchronous_commit = on");
    prepare("session", "SELECT account_id, expires FROM sessions WHERE digest = $1");
    prepare("exists", "SELECT 1 FROM accounts WHERE id = $1");
    prepare("read",
            "SELECT key, value, public, updated FROM user_data WHERE account_id = $1 AND key = $2 AND (public OR NOT $3::boolean)");
    prepare("upsert",
            "INSERT INTO user_data (account_id, key, value, public, updated) VALUES ($1, $2, $3::bytea, $4::boolean, $5::bigint) "
            "ON CONFLICT (account_id, key) DO UPDATE SET value = excluded.value, public = excluded.public, "
            "updated = excluded.updated");
    prepare("count", "SELECT COUNT(*) FROM user_data WHERE account_id = $1");
  }
  ~Raw() { PQfinish(c_); }

  bool read(const std::string& digest) {
    bool ok = exec("BEGIN ISOLATION LEVEL REPEATABLE READ, READ ONLY");
    std::string account;
    ok = ok && run("session", {digest}, &account);
    ok = ok && run("exists", {account}) && run("read", {account, "Coins", "false"});
    return exec("COMMIT") && ok;
  }
  bool write(const std::string& digest, const std::string& value) {
    bool ok = exec("BEGIN");
    std::string account;
    ok = ok && run("session", {digest}, &account);
    ok = ok && run("upsert", {account, "Coins", value, "false", "1700000000"}) && run("count", {account});
    return exec("COMMIT") && ok;
  }

 private:
  bool exec(const char* sql) {
    PGresult* r = PQexec(c_, sql);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    return ok;
  }
  void prepare(const char* name, const char* sql) {
    PGresult* r = PQprepare(c_, name, sql, 0, nullptr);
    bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    PQclear(r);
    if (!ok) throw std::runtime_error(PQerrorMessage(c_));
  }
  bool run(const char* name, std::vector<std::string> params, std::string* first = nullptr) {
    std::vector<const char*> values;
    for (auto& p : params) values.push_back(p.c_str());
    PGresult* r = PQexecPrepared(c_, name, int(values.size()), values.data(), nullptr, nullptr, 0);
    bool ok = PQresultStatus(r) == PGRES_TUPLES_OK || PQresultStatus(r) == PGRES_COMMAND_OK;
    if (ok && first) {
      ok = PQntuples(r) > 0;
      if (ok) *first = PQgetvalue(r, 0, 0);
    }
    PQclear(r);
    return ok;
  }
  PGconn* c_;
};

void Print(const char* what, const Figure& f) {
  std::printf("%-26s %9.0f /s  p50 %7.1f us  p99 %8.1f us  failed %ld\n", what, f.perSecond, f.p50Us, f.p99Us, f.failed);
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App app{"The backend on PostgreSQL against a raw libpq program doing the same statements"};
  app.add_option("--threads", s.threads, "client threads (and yardstick connections)");
  app.add_option("--seconds", s.seconds, "length of each of the four runs");
  app.add_option("--pool", s.pool, "the backend's database_pool (0: one reader per thread, plus the writer)");
  app.add_option("--database", s.database, "a postgresql:// database to use (its tables are made); empty: a private server");
  app.add_option("--only", s.only, "reads or writes: that half alone");
  CLI11_PARSE(app, argc, argv);

  std::unique_ptr<testsupport::PostgresInstance> pg;
  if (s.database.empty()) {
    if (std::string why = testsupport::PostgresMissing(); !why.empty()) {
      std::fprintf(stderr, "%s\n", why.c_str());
      return 2;
    }
    testsupport::PostgresOptions o;
    o.fsync = true;
    pg = std::make_unique<testsupport::PostgresInstance>(o);
    s.database = pg->url();
  }

  srv::BackendConfig config;
  config.databasePath = s.database;
  config.databasePool = size_t(s.pool > 0 ? s.pool : s.threads + 1);
  srv::BackendCore core(config, nullptr);
  std::vector<std::string> sessions, digests;
  for (int t = 0; t < s.threads; ++t) {
    auto r = core.handle("loginWithCustomId", {{"customId", "bench-" + std::to_string(t)}, {"createAccount", true}}, "");
    sessions.push_back(r.at("sessionTicket"));
    digests.push_back(srv::Sha256Hex(sessions.back()));
    core.handle("updateUserData", {{"data", {{"Motto", "1000"}}}}, sessions.back());
  }
  std::vector<std::unique_ptr<Raw>> raw;
  for (int t = 0; t < s.threads; ++t) raw.push_back(std::make_unique<Raw>(s.database));
  std::vector<long> counter(size_t(s.threads), 0);

  std::printf("%d threads, %.1f s each, backend pool %zu\n", s.threads, s.seconds, config.databasePool);
  if (s.only != "writes") {
    Figure backend = Measure(s, [&](int t) {
      return core.handle("getUserData", {{"keys", {"Motto"}}}, sessions[size_t(t)]).value("ok", false);
    });
    Figure yardstick = Measure(s, [&](int t) { return raw[size_t(t)]->read(digests[size_t(t)]); });
    Print("reads, backend", backend);
    Print("reads, libpq alone", yardstick);
    std::printf("reads: backend / libpq = %.2f\n", backend.perSecond / yardstick.perSecond);
  }
  if (s.only != "reads") {
    Figure backend = Measure(s, [&](int t) {
      auto v = std::to_string(++counter[size_t(t)]);
      return core.handle("updateUserData", {{"data", {{"Motto", v}}}}, sessions[size_t(t)]).value("ok", false);
    });
    Figure yardstick = Measure(s, [&](int t) { return raw[size_t(t)]->write(digests[size_t(t)], std::to_string(++counter[size_t(t)])); });
    Print("writes, backend", backend);
    Print("writes, libpq alone", yardstick);
    std::printf("writes: backend / libpq = %.2f\n", backend.perSecond / yardstick.perSecond);
  }
  return 0;
}
