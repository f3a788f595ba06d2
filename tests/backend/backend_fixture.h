// A backend on a real SQLite file or in a schema of its own on a private PostgreSQL server, a
// fake social network, and phones whose backend clients reach the core over the in-process
// link. The core can be restarted on the same database while the clients keep their sessions.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "platform/backend/backend_client.h"
#include "platform/transport/inprocess.h"
#include "server/backend/backend_core.h"
#include "server/backend/server_keys.h"
#include "tests/support/postgres_instance.h"

namespace backend_test {

using net::json;

constexpr const char* kSecret = "test-token-secret";
constexpr const char* kRealtimeApp = "realtime-app";
constexpr const char* kChatApp = "chat-app";
// Goes into both the core's configuration and each phone's client, so the two agree unless a test
// changes one of them.
constexpr const char* kTitle = "PRVN1";

// Access tokens and friendships of a social network, as the backend asks about them.
struct FakeSocial : srv::SocialVerifier {
  std::map<std::string, srv::SocialIdentity> tokens;          // access token -> identity
  std::map<std::string, std::vector<std::string>> friends;  // social user -> social friends
  std::optional<srv::SocialIdentity> checkAccessToken(const std::string& t) override {
    auto it = tokens.find(t);
    if (it == tokens.end()) return std::nullopt;
    return it->second;
  }
  std::vector<std::string> friendsOf(const std::string& id) override {
    auto it = friends.find(id);
    return it == friends.end() ? std::vector<std::string>{} : it->second;
  }
  std::set<std::string> appRequests;  // "request:from:to"
  bool appRequestSent(const std::string& request, const std::string& from, const std::string& to) override {
    return appRequests.count(request + ":" + from + ":" + to) > 0;
  }
};

// Passes requests to whichever core is running, so that links outlive a restart.
struct CoreSlot : srv::RequestCore {
  // Not owned. It must point at a live core before any request arrives; World sets it each time it
  // starts one.
  srv::RequestCore* target = nullptr;
  json handle(const std::string& op, const json& body, const std::string& session) override {
    return target->handle(op, body, session);
  }
};

// The process id keeps parallel test programs apart and the counter keeps several worlds of one
// program apart. In process 4242 the first world of a test named Login gets
// parvani_backend_4242_0_Login.db.
inline std::string tempDbPath() {
  static std::atomic<int> counter{0};
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string("parvani_backend_") + std::to_string(::getpid()) + "_" + std::to_string(counter++) + "_" +
                     (info ? info->name() : "x") + ".db";
  // Names of parameterized tests contain slashes, which would turn the file name into a path
  // through folders that do not exist.
  for (auto& c : name)
    if (c == '/') c = '_';
  return (std::filesystem::temp_directory_path() / name).string();
}

// The two stores the backend runs on; the store's tests run on both.
enum class Store { Sqlite, Postgres };

inline std::string StoreName(const ::testing::TestParamInfo<Store>& info) {
  return info.param == Store::Sqlite ? "SQLite" : "PostgreSQL";
}
inline void PrintTo(Store s, std::ostream* os) { *os << (s == Store::Sqlite ? "SQLite" : "PostgreSQL"); }

// A test of a suite declared with BACKEND_STORE_SUITE runs once per store; on PostgreSQL it is
// skipped, saying why, only where a private server cannot be started.
class StoreTest : public ::testing::TestWithParam<Store> {
 protected:
  void SetUp() override {
    if (GetParam() == Store::Postgres)
      if (std::string why = testsupport::PostgresMissing(); !why.empty()) GTEST_SKIP() << why;
  }
};

#define BACKEND_STORE_SUITE(Suite)   \
  class Suite : public StoreTest {}; \
  INSTANTIATE_TEST_SUITE_P(Stores, Suite, ::testing::Values(Store::Sqlite, Store::Postgres), StoreName)

struct World {
  int64_t clock = 1'700'000'000;
  Store store;
  std::string path;    // SQLite: the file
  std::string schema;  // PostgreSQL: this world's schema on the shared server
  FakeSocial social;
  srv::BackendConfig config;
  std::unique_ptr<srv::BackendCore> core;
  CoreSlot slot;

  explicit World(Store kind = Store::Sqlite) : store(kind) {
    if (store == Store::Sqlite) {
      path = tempDbPath();
      config.databasePath = path;
    } else {
      schema = testsupport::SharedPostgres().newSchema();
      config.databasePath = testsupport::SharedPostgres().url("postgres", schema);
    }
    config.titleId = kTitle;
    config.tokenSecret = kSecret;
    config.allowedAppIds = {kRealtimeApp, kChatApp};
    config.sessionTtlSeconds = 3600;
    config.tokenTtlSeconds = 600;
    config.now = [this] { return clock; };
    start();
  }
  ~World() {
    core.reset();
    if (store == Store::Postgres) {
      testsupport::SharedPostgres().dropSchema(schema);
      return;
    }
    for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(path + suffix);
  }
  void start() {
    core = std::make_unique<srv::BackendCore>(config, &social);
    slot.target = core.get();
  }
  void restart() {
    core.reset();
    start();
  }

  // Runs SQL on the database from outside the core; the rows of its last statement as text,
  // columns joined by '|'.
  std::vector<std::string> sql(const std::string& statement) const {
    if (store == Store::Postgres) return testsupport::SharedPostgres().exec(statement, schema);
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    std::vector<std::string> out;
    const char* tail = statement.c_str();
    while (tail && *tail) {
      sqlite3_stmt* s = nullptr;
      EXPECT_EQ(sqlite3_prepare_v2(db, tail, -1, &s, &tail), SQLITE_OK) << statement << ": " << sqlite3_errmsg(db);
      if (!s) break;
      out.clear();
      int rc;
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        std::string row;
        for (int i = 0; i < sqlite3_column_count(s); ++i) {
          auto* t = reinterpret_cast<const char*>(sqlite3_column_text(s, i));
          row += (t ? std::string(t, size_t(sqlite3_column_bytes(s, i))) : "NULL") + (i + 1 < sqlite3_column_count(s) ? "|" : "");
        }
        out.push_back(row);
      }
      EXPECT_EQ(rc, SQLITE_DONE) << statement << ": " << sqlite3_errmsg(db);
      sqlite3_finalize(s);
    }
    sqlite3_close(db);
    return out;
  }

  // Every row of every table but the sessions, as text: what a refused request must leave alone.
  std::string dump() const {
    auto tables = store == Store::Sqlite
                      ? sql("SELECT name FROM sqlite_master WHERE type = 'table' AND name <> 'sessions' ORDER BY name")
                      : sql("SELECT table_name FROM information_schema.tables WHERE table_schema = '" + schema +
                            "' AND table_name <> 'sessions' ORDER BY 1");
    std::string out;
    for (const auto& name : tables) {
      out += "[" + name + "]\n";
      auto content = sql(store == Store::Sqlite ? "SELECT * FROM " + name : "SELECT t::text FROM " + name + " t");
      std::sort(content.begin(), content.end());
      for (const auto& r : content) out += r + "\n";
    }
    return out;
  }
};

// What one call gave: its result or its error.
template <class T>
struct Outcome {
  std::optional<T> result;
  std::optional<svc::BackendError> error;
  // Counts both callbacks together, so a call answered twice, or with a result and an error, shows
  // as 2.
  int calls = 0;
  // Empty on success, so one comparison covers both the error and its absence.
  std::string code() const { return error ? error->errorName : std::string(); }
};

struct Phone {
  eng::Device device;
  std::unique_ptr<plat::BackendClient> backend;
  std::string id;  // account of the last login

  explicit Phone(World& w) : device({"phone", 1, nullptr}) {
    backend = std::make_unique<plat::BackendClient>(device, std::make_unique<net::InProcessRequestLink>(w.slot));
    backend->SetTitleId(kTitle);
  }

  // Runs one call and the frame that delivers its answer.
  template <class T, class Call>
  Outcome<T> run(Call call) {
    Outcome<T> out;
    // The callbacks write to the local outcome by reference, so the answer has to arrive before
    // this function returns. The counts around the single frame check this: none inside the call,
    // exactly one after the frame.
    call([&out](const T& r) { out.result = r; ++out.calls; }, [&out](const svc::BackendError& e) { out.error = e; ++out.calls; });
    EXPECT_EQ(out.calls, 0) << "answered inside the call";
    device.Frame(1.f / 60);
    EXPECT_EQ(out.calls, 1);
    return out;
  }

  Outcome<svc::LoginResult> guest(const std::string& customId, bool create = true) {
    auto o = run<svc::LoginResult>([&](auto ok, auto fail) { backend->LoginWithCustomID({"", customId, create}, ok, fail); });
    if (o.result) id = o.result->AccountId;
    return o;
  }
  Outcome<svc::LoginResult> socialLogin(const std::string& token, bool create = true) {
    auto o = run<svc::LoginResult>([&](auto ok, auto fail) { backend->LoginWithSocial({"", token, create}, ok, fail); });
    if (o.result) id = o.result->AccountId;
    return o;
  }
  Outcome<svc::UpdateUserDataResult> write(std::map<std::string, std::string> data,
                                           svc::UserDataPermission p = svc::UserDataPermission::Public) {
    return run<svc::UpdateUserDataResult>([&](auto ok, auto fail) { backend->UpdateUserData({data, p}, ok, fail); });
  }
  Outcome<svc::GetUserDataResult> read(const std::string& account = {},
                                       std::optional<std::vector<std::string>> keys = std::nullopt) {
    return run<svc::GetUserDataResult>([&](auto ok, auto fail) { backend->GetUserData({account, keys}, ok, fail); });
  }
  Outcome<svc::DisplayNameResult> setName(const std::string& name) {
    return run<svc::DisplayNameResult>([&](auto ok, auto fail) { backend->UpdateDisplayName({name}, ok, fail); });
  }
  Outcome<svc::GetFriendsListResult> friends(bool social = false) {
    return run<svc::GetFriendsListResult>([&](auto ok, auto fail) { backend->GetFriendsList({social}, ok, fail); });
  }
  Outcome<svc::AddFriendResult> addFriend(const std::string& account) {
    return run<svc::AddFriendResult>([&](auto ok, auto fail) { backend->AddFriend({account}, ok, fail); });
  }
  Outcome<svc::EmptyResult> removeFriend(const std::string& account) {
    return run<svc::EmptyResult>([&](auto ok, auto fail) { backend->RemoveFriend({account}, ok, fail); });
  }
  Outcome<svc::EmptyResult> link(const std::string& token, bool force) {
    return run<svc::EmptyResult>([&](auto ok, auto fail) { backend->LinkSocialAccount({token, force}, ok, fail); });
  }
  Outcome<svc::ServiceTokenResult> token(const std::string& app) {
    return run<svc::ServiceTokenResult>([&](auto ok, auto fail) { backend->GetServiceToken({app}, ok, fail); });
  }
};

// The values of a data map, without permissions.
// The keys a client wrote (the server-owned ones every account has are left out).
inline std::map<std::string, std::string> values(const svc::UserDataMap& data) {
  std::map<std::string, std::string> out;
  for (const auto& [k, r] : data)
    if (!srv::ServerOwnedKeys().count(k)) out[k] = r.Value;
  return out;
}

// Friends as "account:name" or "account:name:social".
inline std::vector<std::string> listed(const svc::GetFriendsListResult& r) {
  std::vector<std::string> out;
  for (const auto& f : r.Friends) out.push_back(f.FriendAccountId + ":" + f.DisplayName + (f.SocialFriend ? ":social" : ""));
  return out;
}

}  // namespace backend_test
