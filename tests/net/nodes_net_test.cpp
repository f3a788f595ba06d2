// Several server nodes on one PostgreSQL database, on loopback: an account made through one
// node works through the other, each node names itself in /services, and /healthz says whether
// the database answers. Skipped, saying why, where PostgreSQL 15 is not installed.
#include <httplib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <string>

#include "server/net/http_front.h"
#include "server/net/server.h"
#include "tests/support/postgres_instance.h"

namespace nettest {
namespace {

using json = nlohmann::json;

srv::ServerConfig nodeConfig(const std::string& database, const std::string& name) {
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

json post(srv::ParvaniServer& node, const std::string& op, const json& body, const std::string& session = "") {
  httplib::Client http("127.0.0.1", node.httpPort());
  httplib::Headers headers;
  if (!session.empty()) headers.emplace(srv::kSessionHeader, session);
  auto r = http.Post(("/backend/" + op).c_str(), headers, body.dump(), "application/json");
  if (!r) return {{"ok", false}, {"error", {{"code", "NoReply"}}}};
  return json::parse(r->body, nullptr, false);
}

TEST(Nodes, TwoNodesOnOneDatabaseShareAccountsAndReportTheirHealth) {
  if (std::string why = testsupport::PostgresMissing(); !why.empty()) GTEST_SKIP() << why;
  testsupport::PostgresInstance pg;
  srv::ParvaniServer a(nodeConfig(pg.url(), "node-a")), b(nodeConfig(pg.url(), "node-b"));
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());

  auto login = post(a, "loginWithCustomId", {{"titleId", "PRVN1"}, {"customId", "guid-a"}, {"createAccount", true}});
  ASSERT_TRUE(login.value("ok", false)) << login.dump();
  std::string session = login.at("sessionTicket");
  ASSERT_TRUE(post(a, "updateUserData", {{"data", {{"Coins", "5000"}}}}, session).value("ok", false));
  // The other node knows the session and reads what the first one wrote.
  auto read = post(b, "getUserData", json::object(), session);
  ASSERT_TRUE(read.value("ok", false)) << read.dump();
  EXPECT_EQ(read.at("data").at("Coins").at("value"), "5000");

  for (auto* node : {&a, &b}) {
    httplib::Client http("127.0.0.1", node->httpPort());
    auto services = http.Get("/services");
    ASSERT_TRUE(services);
    auto s = json::parse(services->body);
    EXPECT_EQ(s.at("node"), node->nodeName());
    EXPECT_EQ(s.at("publicAddress"), node->nodeName() + ".example:8080");
    auto health = http.Get("/healthz");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);
    EXPECT_EQ(health->body, "ok\ndatabase: ok\n");
  }

  pg.stop();
  httplib::Client http("127.0.0.1", a.httpPort());
  auto down = http.Get("/healthz");
  ASSERT_TRUE(down);
  EXPECT_EQ(down->status, 503);
  EXPECT_EQ(down->body, "unavailable\ndatabase: unreachable\n");
  EXPECT_EQ(post(a, "getUserData", json::object(), session).at("error").at("code"), "InternalError");

  pg.start();
  auto up = http.Get("/healthz");
  ASSERT_TRUE(up);
  EXPECT_EQ(up->status, 200);
  EXPECT_TRUE(post(b, "updateUserData", {{"data", {{"Coins", "4000"}}}}, session).value("ok", false));
  EXPECT_EQ(post(a, "getUserData", json::object(), session).at("data").at("Coins").at("value"), "4000");
}

}  // namespace
}  // namespace nettest
