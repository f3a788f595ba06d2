// A private PostgreSQL 15 server for tests and benchmarks: a data folder made by initdb in the
// temporary folder, listening only on a unix socket in that folder, run as the postgres user
// when we are root (the server refuses to run as root) and stopped by its process ID. Nothing
// of the machine's own PostgreSQL is used or touched.
#pragma once

#include <libpq-fe.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace testsupport {

inline constexpr const char* kPostgresBin = "/usr/lib/postgresql/15/bin";

// Empty when a private server can be started here; else why not (for a skip message).
inline std::string PostgresMissing() {
  for (const char* tool : {"initdb", "postgres"})
    if (!std::filesystem::exists(std::string(kPostgresBin) + "/" + tool))
      return std::string("PostgreSQL 15 is not installed (") + kPostgresBin + "/" + tool +
             " is missing; scripts/setup.sh installs the postgresql package)";
  if (::geteuid() == 0 && !RunAs::Exists("postgres")) return "running as root and there is no postgres user to run PostgreSQL as";
  return {};
}

struct PostgresOptions {
  bool fsync = false;  // tests: a crash of the server process loses nothing either way
  std::vector<std::string> settings;  // more "-c name=value" settings
};

class PostgresInstance {
 public:
  using Options = PostgresOptions;

  // initdb and start; throws std::runtime_error when that fails.
  explicit PostgresInstance(Options options = {}) : options_(std::move(options)) {
    char tmpl[] = "/tmp/parvani-pg-XXXXXX";
    if (!::mkdtemp(tmpl)) throw std::runtime_error("mkdtemp failed");
    dir_ = tmpl;
    port_ = FreePort();
    if (::geteuid() == 0) {
      user_ = RunAs::User("postgres");
      if (::chown(dir_.c_str(), user_.uid, user_.gid) != 0) throw std::runtime_error("chown of the data folder failed");
    }
    int rc = RunAndWait(user_, {std::string(kPostgresBin) + "/initdb", "-D", dataDir(), "-A", "trust", "-U", "postgres",
                                "-E", "UTF8", "--locale=C", "--no-sync"},
                        dir_ + "/initdb.log");
    if (rc != 0) throw std::runtime_error("initdb failed (" + std::to_string(rc) + ")");
    start();
  }
  ~PostgresInstance() {
    stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  PostgresInstance(const PostgresInstance&) = delete;
  PostgresInstance& operator=(const PostgresInstance&) = delete;

  // The address of a database (schema `schema` first on the search path when given).
  std::string url(const std::string& database = "postgres", const std::string& schema = "") const {
    std::string u = "postgresql:///" + database + "?host=" + dir_ + "&port=" + std::to_string(port_) + "&user=postgres";
    if (!schema.empty()) u += "&options=-csearch_path%3D" + schema;
    return u;
  }
  pid_t pid() const { return pid_; }

  // Starts the server on the same data folder and waits until it takes connections. The server
  // dies with the thread that started it: call this from one that outlives it (the test's own).
  void start() {
    std::vector<std::string> argv = {std::string(kPostgresBin) + "/postgres", "-D", dataDir(), "-k", dir_,
                                     "-p", std::to_string(port_), "-c", "listen_addresses=",
                                     "-c", std::string("fsync=") + (options_.fsync ? "on" : "off"),
                                     "-c", "max_connections=200", "-c", "shared_buffers=32MB"};
    for (const auto& s : options_.settings) argv.insert(argv.end(), {"-c", s});
    pid_ = Spawn(user_, argv, dir_ + "/server.log");
    for (int i = 0; i < 1500; ++i) {  // up to 30 s on a loaded machine
      if (PQping(url().c_str()) == PQPING_OK) return;
      int status = 0;
      if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("postgres exited at start; see " + dir_ + "/server.log");
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    throw std::runtime_error("postgres did not start in time");
  }
  // Fast shutdown (SIGINT: sessions are ended, committed work is kept), or with `crash` an
  // immediate one (SIGQUIT: the server stops dead and recovers from its log at the next start).
  void stop(bool crash = false) {
    admin_.clear();
    StopChild(pid_, crash ? SIGQUIT : SIGINT);
  }

  // A schema of its own for one test, dropped again with dropSchema.
  std::string newSchema() {
    static std::atomic<int> counter{0};
    std::string name = "t" + std::to_string(::getpid()) + "_" + std::to_string(counter++);
    exec("CREATE SCHEMA " + name);
    return name;
  }
  void dropSchema(const std::string& name) {
    admin_.erase(name);
    exec("DROP SCHEMA IF EXISTS " + name + " CASCADE");
  }

  // Runs SQL as the administrator; the rows of the last statement as text, columns joined by
  // '|'. One connection per schema is kept for the next calls (from one thread).
  std::vector<std::string> exec(const std::string& sql, const std::string& schema = "") {
    auto& c = admin_[schema];
    if (!c || PQstatus(c.get()) != CONNECTION_OK) {
      c.reset(PQconnectdb(url("postgres", schema).c_str()));
      if (PQstatus(c.get()) != CONNECTION_OK) throw std::runtime_error(std::string("connect: ") + PQerrorMessage(c.get()));
    }
    std::unique_ptr<PGresult, void (*)(PGresult*)> r(PQexec(c.get(), sql.c_str()), PQclear);
    auto st = PQresultStatus(r.get());
    if (st != PGRES_COMMAND_OK && st != PGRES_TUPLES_OK)
      throw std::runtime_error(sql + ": " + PQresultErrorMessage(r.get()));
    std::vector<std::string> rows;
    for (int i = 0; i < PQntuples(r.get()); ++i) {
      std::string row;
      for (int j = 0; j < PQnfields(r.get()); ++j)
        row += std::string(PQgetisnull(r.get(), i, j) ? "NULL" : PQgetvalue(r.get(), i, j)) + (j + 1 < PQnfields(r.get()) ? "|" : "");
      rows.push_back(row);
    }
    return rows;
  }

 private:
  std::string dataDir() const { return dir_ + "/data"; }

  Options options_;
  std::string dir_;
  int port_ = 0;
  RunAs user_;
  pid_t pid_ = -1;
  struct Finish {
    void operator()(PGconn* c) const { PQfinish(c); }
  };
  std::map<std::string, std::unique_ptr<PGconn, Finish>> admin_;
};

// One server for the whole test program, started at the first use (and stopped at exit).
inline PostgresInstance& SharedPostgres() {
  static PostgresInstance instance;
  return instance;
}

}  // namespace testsupport
