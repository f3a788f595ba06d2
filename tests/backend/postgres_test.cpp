// The backend on PostgreSQL when the database goes away: requests wait for it (up to the retry
// time) and are answered InternalError past it, the core serves again once it is back, and a
// server that crashes under writes loses none that were acknowledged. Each test runs its own
// private server, which it stops and starts.
#include <atomic>
#include <chrono>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "server/backend/pg_store.h"
#include "tests/backend/backend_fixture.h"

namespace backend_test {
namespace {

using Clock = std::chrono::steady_clock;

class PostgresBackend : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = testsupport::PostgresMissing(); !why.empty()) GTEST_SKIP() << why;
    pg = std::make_unique<testsupport::PostgresInstance>();
    config.databasePath = pg->url();
    config.titleId = kTitle;
    config.allowedAppIds = {kRealtimeApp};
  }
  json login(srv::BackendCore& core, const std::string& customId, bool create = true) {
    return core.handle("loginWithCustomId", {{"titleId", kTitle}, {"customId", customId}, {"createAccount", create}}, "");
  }
  static std::string code(const json& reply) { return reply.value("ok", false) ? "ok" : reply.at("error").value("code", "?"); }

  std::unique_ptr<testsupport::PostgresInstance> pg;
  srv::BackendConfig config;
  FakeSocial social;
};

// Two server nodes on one database: an account made on one logs in on the other; when both
// give one display name away at the same moment, exactly one of them does; when both make an
// account for one new custom ID at the same moment, they make one.
TEST_F(PostgresBackend, TwoNodesShareAccountsAndNames) {
  srv::BackendCore a(config, &social), b(config, &social);
  auto onA = login(a, "guid-a");
  auto onB = login(b, "guid-a", false);
  ASSERT_EQ(code(onB), "ok");
  EXPECT_EQ(onB.at("playFabId"), onA.at("playFabId"));
  std::string sessionA = onA.at("sessionTicket"), sessionB = login(b, "guid-b").at("sessionTicket");
  ASSERT_EQ(code(b.handle("updateUserData", {{"data", {{"Motto", "9"}}}, {"permission", "Public"}}, sessionA)), "ok");
  EXPECT_EQ(a.handle("getUserData", json::object(), sessionA).at("data").at("Motto").at("value"), "9");

  for (int round = 0; round < 20; ++round) {
    std::string name = "Name" + std::to_string(round);
    json fromA, fromB;
    std::latch ready(2);
    std::thread ta([&] {
      ready.arrive_and_wait();
      fromA = a.handle("updateDisplayName", {{"displayName", name}}, sessionA);
    });
    std::thread tb([&] {
      ready.arrive_and_wait();
      fromB = b.handle("updateDisplayName", {{"displayName", "NAME" + std::to_string(round)}}, sessionB);
    });
    ta.join();
    tb.join();
    std::set<std::string> codes = {code(fromA), code(fromB)};
    EXPECT_EQ(codes, (std::set<std::string>{"ok", "NameNotAvailable"})) << fromA.dump() << " " << fromB.dump();

    std::string customId = "twice-" + std::to_string(round);
    std::latch go(2);
    std::thread la([&] {
      go.arrive_and_wait();
      fromA = login(a, customId);
    });
    std::thread lb([&] {
      go.arrive_and_wait();
      fromB = login(b, customId);
    });
    la.join();
    lb.join();
    ASSERT_EQ(code(fromA), "ok") << fromA.dump();
    ASSERT_EQ(code(fromB), "ok") << fromB.dump();
    EXPECT_EQ(fromA.at("playFabId"), fromB.at("playFabId"));
    EXPECT_NE(fromA.at("newlyCreated"), fromB.at("newlyCreated"));
  }
}

TEST_F(PostgresBackend, AnUnreachableDatabaseIsAnErrorUntilItIsBack) {
  config.databaseRetryMs = 300;
  srv::BackendCore core(config, &social);
  std::string session = login(core, "guid-a").at("sessionTicket");
  ASSERT_EQ(code(core.handle("updateUserData", {{"data", {{"Motto", "1"}}}}, session)), "ok");

  pg->stop();
  // Past the retry time: a clear error, no crash, and a core that cannot start says so.
  EXPECT_EQ(code(core.handle("updateUserData", {{"data", {{"Motto", "2"}}}}, session)), "InternalError");
  EXPECT_EQ(code(core.handle("getUserData", json::object(), session)), "InternalError");
  EXPECT_EQ(code(login(core, "guid-b")), "InternalError");
  EXPECT_THROW({ srv::BackendCore again(config, &social); }, srv::StoreUnavailable);

  pg->start();
  // The same core reconnects, writer and readers alike; the refused write left nothing.
  auto read = core.handle("getUserData", json::object(), session);
  ASSERT_EQ(code(read), "ok") << read.dump();
  EXPECT_EQ(read.at("data").at("Motto").at("value"), "1");
  EXPECT_EQ(code(core.handle("updateUserData", {{"data", {{"Motto", "3"}}}}, session)), "ok");
  EXPECT_EQ(core.handle("getUserData", json::object(), session).at("data").at("Motto").at("value"), "3");
  EXPECT_EQ(code(login(core, "guid-b", false)), "AccountNotFound");
}

TEST_F(PostgresBackend, RequestsWaitThroughARestart) {
  config.databaseRetryMs = 20000;
  srv::BackendCore core(config, &social);
  std::string session = login(core, "guid-a").at("sessionTicket");
  pg->stop();
  // Sent while the database is down: answered once it is back, within the retry time.
  json write;
  std::thread request([&] { write = core.handle("updateUserData", {{"data", {{"Motto", "7"}}}}, session); });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  pg->start();
  request.join();
  ASSERT_EQ(code(write), "ok") << write.dump();
  EXPECT_EQ(core.handle("getUserData", json::object(), session).at("data").at("Motto").at("value"), "7");
}

TEST_F(PostgresBackend, ACrashUnderWritesLosesNoAcknowledgedWrite) {
  config.databaseRetryMs = 20000;
  srv::BackendCore core(config, &social);
  constexpr int kThreads = 4;
  std::vector<std::string> sessions;
  for (int t = 0; t < kThreads; ++t) sessions.push_back(login(core, "writer-" + std::to_string(t)).at("sessionTicket"));

  std::atomic<bool> stop{false};
  std::atomic<int> acknowledged{0}, failed{0};
  std::mutex mu;
  std::vector<std::pair<std::string, std::string>> accounts;  // acknowledged logins: custom ID, account
  std::vector<int> lastWrite(kThreads, -1);                    // the last acknowledged value of each writer
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      for (int i = 0; !stop && i < 100000; ++i) {
        std::string customId = "new-" + std::to_string(t) + "-" + std::to_string(i);
        auto made = login(core, customId);
        auto wrote = core.handle("updateUserData", {{"data", {{"N", std::to_string(i)}}}}, sessions[size_t(t)]);
        auto read = core.handle("getUserData", {{"keys", {"N"}}}, sessions[size_t(t)]);
        std::lock_guard lock(mu);
        if (made.value("ok", false)) accounts.emplace_back(customId, made.at("playFabId"));
        if (wrote.value("ok", false)) lastWrite[size_t(t)] = i;
        // A read answered after the write was acknowledged sees it.
        if (wrote.value("ok", false) && read.value("ok", false)) {
          EXPECT_EQ(read.at("data").at("N").at("value"), std::to_string(i));
        }
        (made.value("ok", false) && wrote.value("ok", false) ? acknowledged : failed)++;
      }
    });
  auto waitFor = [&](int n) {
    for (auto end = Clock::now() + std::chrono::seconds(60); acknowledged < n && Clock::now() < end;)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  waitFor(100);
  pg->stop(/*crash=*/true);
  int atCrash = acknowledged;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  pg->start();
  waitFor(atCrash + 100);
  stop = true;
  for (auto& w : writers) w.join();
  EXPECT_GE(acknowledged.load(), atCrash + 100) << "the writers did not get through after the restart";

  // Read back by a core of its own: every acknowledged account and value is there.
  srv::BackendCore fresh(config, &social);
  for (const auto& [customId, account] : accounts) {
    auto again = login(fresh, customId, false);
    ASSERT_EQ(code(again), "ok") << customId;
    EXPECT_EQ(again.at("playFabId"), account);
  }
  for (int t = 0; t < kThreads; ++t) {
    auto r = fresh.handle("getUserData", {{"keys", {"N"}}}, sessions[size_t(t)]);
    ASSERT_EQ(code(r), "ok");
    // A write answered with an error may have committed all the same (its commit's outcome was
    // unknown), so the stored value is the last acknowledged one or a later one.
    EXPECT_GE(std::stoi(r.at("data").at("N").at("value").get<std::string>()), lastWrite[size_t(t)]);
  }
  RecordProperty("failed_during_restart", failed.load());
}

}  // namespace
}  // namespace backend_test

namespace backend_test {
namespace {

// Database addresses go into logs and error messages without their passwords.
TEST(DatabaseAddress, PasswordsAreLeftOutOfWhatIsShown) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"parvani.db", "parvani.db"},
      {"postgresql://db.example/parvani", "postgresql://db.example/parvani"},
      {"postgresql://game@db.example/parvani", "postgresql://game@db.example/parvani"},
      {"postgresql://game:s3cr@t@db.example:5432/parvani", "postgresql://game:***@db.example:5432/parvani"},
      {"postgres://game:pw@/parvani?host=/run/pg", "postgres://game:***@/parvani?host=/run/pg"},
      {"postgresql:///parvani?user=game&password=pw&sslmode=require",
       "postgresql:///parvani?user=game&password=***&sslmode=require"},
      {"postgresql:///parvani?password=pw", "postgresql:///parvani?password=***"},
  };
  for (const auto& [address, shown] : cases) EXPECT_EQ(srv::RedactDatabaseAddress(address), shown) << address;
  EXPECT_TRUE(srv::IsPostgresAddress("postgres://x"));
  EXPECT_FALSE(srv::IsPostgresAddress("postgresql.db"));
}

}  // namespace
}  // namespace backend_test
