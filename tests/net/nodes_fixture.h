// What the tests of several nodes share: a node's settings on one database, a backend request
// over HTTP, a realtime player logged in through one node, and two nodes on one private
// PostgreSQL and one private Redis.
#pragma once

#include <httplib.h>
#include <signal.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <functional>
#include <memory>
#include <string>

#include "net_fixture.h"
#include "platform/realtime/realtime_client.h"
#include "server/net/http_front.h"
#include "server/net/server.h"
#include "tests/support/postgres_instance.h"
#include "tests/support/redis_instance.h"

namespace nettest {

using json = nlohmann::json;

inline srv::ServerConfig nodeConfig(const std::string& database, const std::string& name) {
  srv::ServerConfig c;
  c.realtimePort = c.chatPort = c.httpPort = 0;
  c.database = database;
  c.databaseRetryMs = 200;
  c.tokenSecret = "nodes-test-token-secret";
  c.httpThreads = 4;
  c.nodeName = name;
  c.publicAddress = name + ".example:8080";
  return c;
}

inline json post(uint16_t httpPort, const std::string& op, const json& body, const std::string& session = "") {
  httplib::Client http("127.0.0.1", httpPort);
  httplib::Headers headers;
  if (!session.empty()) headers.emplace(srv::kSessionHeader, session);
  auto r = http.Post(("/backend/" + op).c_str(), headers, body.dump(), "application/json");
  if (!r) return {{"ok", false}, {"error", {{"code", "NoReply"}}}};
  return json::parse(r->body, nullptr, false);
}
inline json post(srv::ParvaniServer& node, const std::string& op, const json& body, const std::string& session = "") {
  return post(node.httpPort(), op, body, session);
}

// The realtime login of `name` (an account made when new) through the HTTP front at `httpPort`.
inline svc::RealtimeAuthValues RealtimeLogin(uint16_t httpPort, const std::string& appId, const std::string& name) {
  auto login = post(httpPort, "loginWithCustomId", {{"titleId", "PRVN1"}, {"customId", name}, {"createAccount", true}});
  std::string account = login.at("playFabId");
  auto token = post(httpPort, "getServiceToken", {{"appId", appId}}, login.at("sessionTicket"));
  svc::RealtimeAuthValues auth;
  auth.userId = account;
  auth.AddAuthParameter("username", account);
  auth.AddAuthParameter("Token", token.at("token").get<std::string>());
  return auth;
}

// A player on the realtime service of one node, logged in through `via`.
struct Player {
  eng::Device device;
  std::unique_ptr<plat::RealtimeClient> realtime;
  std::string account;
  std::vector<std::string> hosts;  // where the link factory was asked to go
  Player(srv::ParvaniServer& via, srv::ParvaniServer& node, const std::string& name)
      : Player(via.httpPort(), node.realtimePort(), via.config().realtimeAppId, name) {}
  Player(uint16_t httpPort, uint16_t realtimePort, const std::string& appId, const std::string& name)
      : device(eng::DeviceOptions{name, 1, nullptr}) {
    svc::RealtimeAuthValues auth = RealtimeLogin(httpPort, appId, name);
    account = auth.userId;
    realtime = std::make_unique<plat::RealtimeClient>(device, std::make_unique<net::EnetMessageLink>("127.0.0.1", realtimePort));
    realtime->SetLinkFactory([this](const std::string& host) -> std::unique_ptr<net::MessageLink> {
      hosts.push_back(host);
      size_t colon = host.rfind(':');
      return std::make_unique<net::EnetMessageLink>(host.substr(0, colon), uint16_t(std::stoi(host.substr(colon + 1))));
    });
    realtime->SetAuthValues(auth);
    realtime->Connect({appId, "1.0"});
  }
  void frame() { device.Frame(0.005f); }
  // Join or create a 2-seat Quick table, as the game's search does.
  void search() {
    svc::RoomOptions o;
    o.maxPlayers = 2;
    o.customRoomProperties = {{"mode", "Quick"}};
    o.customRoomPropertiesForLobby = {"mode"};
    realtime->JoinRandomOrCreateRoom({{"mode", "Quick"}}, 2, "", o);
  }
};

// Two nodes on one private PostgreSQL and one private Redis, as the tests of play across nodes
// want them (skipped, saying why, where either cannot be started).
class TwoNodes : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& why : {testsupport::PostgresMissing(), testsupport::RedisMissing()})
      if (!why.empty()) GTEST_SKIP() << why;
  }
  // `redisTtlMs`: 0 keeps the setting's default; `tweak` changes both nodes' settings.
  std::pair<srv::ParvaniServer&, srv::ParvaniServer&> start(int redisTtlMs = 0,
                                                           const std::function<void(srv::ServerConfig&)>& tweak = {}) {
    pg_ = std::make_unique<testsupport::PostgresInstance>();
    redis_ = std::make_unique<testsupport::RedisInstance>();
    auto configA = nodeConfig(pg_->url(), "node-a"), configB = nodeConfig(pg_->url(), "node-b");
    for (auto* c : {&configA, &configB}) {
      c->redis = redis_->url();
      if (redisTtlMs) c->redisTtlMs = redisTtlMs;
      c->publicAddress = "";
      if (tweak) tweak(*c);
    }
    a_ = std::make_unique<srv::ParvaniServer>(configA);
    b_ = std::make_unique<srv::ParvaniServer>(configB);
    EXPECT_TRUE(a_->start());
    EXPECT_TRUE(b_->start());
    return {*a_, *b_};
  }
  std::string redisUrl() const { return redis_->url(); }

 private:
  // Declared in the order they are made, so that the nodes stop before their stores.
  std::unique_ptr<testsupport::PostgresInstance> pg_;
  std::unique_ptr<testsupport::RedisInstance> redis_;
  std::unique_ptr<srv::ParvaniServer> a_, b_;
};

// The ports a parvani-server process listens on, as its first line says.
struct ServerPorts {
  uint16_t realtime = 0, chat = 0, http = 0;
};

// Runs parvani-server (`argv`, to which the ports 0 are added: the server takes free ones, so
// that no port picked here can be taken meanwhile by another test's socket) with its output in
// `log`, reads its ports from that output and waits until its /healthz answers 200. False, with
// the output, when it stopped or did not answer in time.
inline bool StartServerProcess(std::vector<std::string> argv, const std::string& log, pid_t& pid, ServerPorts& ports) {
  for (const char* flag : {"--realtime-port", "--chat-port", "--http-port"}) argv.insert(argv.end(), {flag, "0"});
  std::filesystem::remove(log);
  pid = testsupport::Spawn({}, argv, log);
  auto output = [&] {
    std::ifstream in(log);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  bool stopped = false;
  bool listening = waitFor([&] {
    if (int status = 0; ::waitpid(pid, &status, WNOHANG) == pid) {
      pid = -1;
      stopped = true;
      return true;
    }
    std::string text = output();
    auto at = text.find("parvani-server ports:");
    unsigned realtime = 0, chat = 0, http = 0;
    if (at == std::string::npos ||
        std::sscanf(text.c_str() + at, "parvani-server ports: realtime=%u chat=%u http=%u", &realtime, &chat, &http) != 3)
      return false;
    ports = {uint16_t(realtime), uint16_t(chat), uint16_t(http)};
    return true;
  });
  if (!listening || stopped) {
    ADD_FAILURE() << "parvani-server did not start:\n" << output();
    return false;
  }
  httplib::Client http("127.0.0.1", ports.http);
  return waitFor([&] {
    auto h = http.Get("/healthz");
    return h && h->status == 200;
  });
}

// Node a in this process and node b a parvani-server process (which a test may kill), on one
// private PostgreSQL and one private Redis, with a short time to live (600 ms).
class NodeAndProcess : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const std::string& why : {testsupport::PostgresMissing(), testsupport::RedisMissing()})
      if (!why.empty()) GTEST_SKIP() << why;
    if (!std::filesystem::exists(program_)) GTEST_SKIP() << "parvani-server was not built";
    pg_ = std::make_unique<testsupport::PostgresInstance>();
    redis_ = std::make_unique<testsupport::RedisInstance>();
    config = nodeConfig(pg_->url(), "node-a");
    config.redis = redis_->url();
    config.redisTtlMs = 600;
    config.publicAddress = "";  // other nodes and clients reach it at 127.0.0.1
    a = std::make_unique<srv::ParvaniServer>(config);
    ASSERT_TRUE(a->start());
  }
  void TearDown() override {
    if (b_ > 0) testsupport::StopChild(b_, SIGKILL);
    std::filesystem::remove(bLog_);
  }
  // Starts node b on ports of its own choosing and waits until its /healthz answers 200; false
  // when it did not.
  bool startB() {
    return StartServerProcess({program_, "--database", pg_->url(), "--redis", redis_->url(), "--redis-ttl-ms", "600",
                               "--node-name", "node-b", "--token-secret", config.tokenSecret, "--log-level", "warn"},
                              bLog_, b_, bPorts);
  }
  // Kills node b: no clean stop, nothing said to anyone.
  void killB() {
    testsupport::StopChild(b_, SIGKILL);
    b_ = -1;
  }

  srv::ServerConfig config;  // node a's
  std::unique_ptr<srv::ParvaniServer> a;
  ServerPorts bPorts;  // node b's, once started

 private:
  const std::string program_ = std::string(PARVANI_BINARY_DIR) + "/parvani-server";
  // Declared in the order they are made, so that the nodes stop before their stores.
  std::unique_ptr<testsupport::PostgresInstance> pg_;
  std::unique_ptr<testsupport::RedisInstance> redis_;
  pid_t b_ = -1;
  const std::string bLog_ =
      (std::filesystem::temp_directory_path() / ("parvani-node-b-" + std::to_string(::getpid()) + ".log")).string();
};

}  // namespace nettest
