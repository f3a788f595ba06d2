// Coins over the network front of a whole server: a coin pack bought from the store's server
// and credited by the backend, a rewarded video served and reported to the ad network's server,
// which pays through the backend, the player's own ledger and a match's record by GET.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <httplib.h>

#include <nlohmann/json.hpp>

#include "server/net/http_front.h"
#include "server/net/server.h"

namespace nettest {
namespace {

using json = nlohmann::json;

struct CoinsServer : ::testing::Test {
  srv::ParvaniServer server{[] {
    srv::ServerConfig c;
    c.realtimePort = c.chatPort = c.httpPort = 0;
    c.database = ":memory:";
    c.tokenSecret = "coins-net-test-token-secret";
    c.httpThreads = 4;
    c.videoRewardsPerDay = 1;
    c.clientLimits = false;
    return c;
  }()};
  void SetUp() override { ASSERT_TRUE(server.start()); }

  json post(const std::string& route, const std::string& op, const json& body, const std::string& session = "") {
    httplib::Client http("127.0.0.1", server.httpPort());
    httplib::Headers headers;
    if (!session.empty()) headers.emplace(srv::kSessionHeader, session);
    auto r = http.Post(("/" + route + "/" + op).c_str(), headers, body.dump(), "application/json");
    return r ? json::parse(r->body, nullptr, false) : json{{"ok", false}};
  }
  std::pair<int, json> get(const std::string& path, const std::string& session) {
    httplib::Client http("127.0.0.1", server.httpPort());
    httplib::Headers headers;
    if (!session.empty()) headers.emplace(srv::kSessionHeader, session);
    auto r = http.Get(path.c_str(), headers);
    if (!r) return {0, nullptr};
    return {r->status, json::parse(r->body, nullptr, false)};
  }
  std::pair<std::string, std::string> login(const std::string& customId) {
    auto r = post("backend", "loginWithCustomId", {{"titleId", "PRVN1"}, {"customId", customId}, {"createAccount", true}});
    EXPECT_TRUE(r.value("ok", false)) << r.dump();
    return {r.value("playFabId", ""), r.value("sessionTicket", "")};
  }
};

TEST_F(CoinsServer, PacksAndVideosArePaidThroughTheirServersAndTheLedgerSaysSo) {
  auto [id, session] = login("coins-a");
  auto bought = post("store", "purchase", {{"productId", "iap.parvani.coin.pack.one"}, {"accountId", id}});
  ASSERT_TRUE(bought.value("ok", false)) << bought.dump();
  auto credit = post("backend", "creditPurchase", {{"receipt", bought.at("receipt")}}, session);
  EXPECT_EQ(credit.value("credited", false), true) << credit.dump();
  EXPECT_EQ(post("backend", "creditPurchase", {{"receipt", bought.at("receipt")}}, session).value("credited", true), false);

  // A video served to the account and watched: the network's server reports it, once.
  // A report sooner than the video lasts is refused, and spends the view.
  auto early = post("ads", "serve", {{"accountId", id}, {"network", "classic"}});
  EXPECT_EQ(post("ads", "rewarded", {{"viewId", early.at("viewId")}}).at("error").at("code"), "NotWatched");
  EXPECT_EQ(post("ads", "rewarded", {{"viewId", early.at("viewId")}}).at("error").at("code"), "UnknownView");
  auto served = post("ads", "serve", {{"accountId", id}, {"network", "classic"}});
  ASSERT_TRUE(served.value("ok", false)) << served.dump();
  auto second = post("ads", "serve", {{"accountId", id}, {"network", "classic"}});
  std::this_thread::sleep_for(std::chrono::milliseconds(5100));  // both videos watched to their end
  auto paid = post("ads", "rewarded", {{"viewId", served.at("viewId")}});
  EXPECT_EQ(paid.value("paid", false), true) << paid.dump();
  EXPECT_EQ(post("ads", "rewarded", {{"viewId", served.at("viewId")}}).at("error").at("code"), "UnknownView");
  EXPECT_EQ(post("ads", "rewarded", {{"viewId", second.at("viewId")}}).at("error").at("code"), "LimitExceeded");
  // No notice of a client's own making is taken: there is no such request.
  EXPECT_EQ(post("backend", "adRewardNotice", {{"notice", "x.y"}}, session).at("error").at("code"), "UnknownOperation");

  auto [status, ledger] = get("/ledger", session);
  ASSERT_EQ(status, 200) << ledger.dump();
  EXPECT_EQ(ledger.at("coins"), 5000 + 5000 + 250);
  std::vector<std::string> reasons;
  for (const auto& e : ledger.at("entries")) reasons.push_back(e.at("reason"));
  EXPECT_EQ(reasons, (std::vector<std::string>{"reward", "purchase", "start"}));
  EXPECT_EQ(get("/ledger", "").first, 401);
}

TEST_F(CoinsServer, AMatchRecordIsReadByItsAccountsOnly) {
  auto [a, sa] = login("coins-a");
  auto [b, sb] = login("coins-b");
  auto [c, sc] = login("coins-c");
  ASSERT_NE(server.backendCore(), nullptr);
  json record = {{"room", "room-7"}, {"rolls", {6, 2, 5}}};
  ASSERT_TRUE(server.backendCore()->saveMatchRecord("room-7", "room-7#1", {a, b}, record));
  auto [status, read] = get("/matches/room-7", sb);
  ASSERT_EQ(status, 200) << read.dump();
  EXPECT_EQ(read.at("record"), record);
  EXPECT_EQ(get("/matches/room-7", sc).first, 404);
  EXPECT_EQ(get("/matches/room-8", sa).first, 404);
  EXPECT_EQ(get("/matches/room-7", "").first, 401);
  EXPECT_EQ(get("/matches/" + std::string(300, 'r'), sa).first, 404);
}

TEST_F(CoinsServer, HistoryAndDiceStatsAreThePlayersOwnByGet) {
  auto [a, sa] = login("coins-a");
  auto [b, sb] = login("coins-b");
  json record = {{"room", "room-9"}, {"match", "room-9#1"}, {"variant", "Quick"}, {"kind", "TwoPlayer"}, {"bid", 0},
                 {"seats", {{{"seat", 0}, {"id", a}, {"bot", false}}, {{"seat", 1}, {"id", "_BOT1"}, {"bot", true}}}},
                 {"rolls", {{{"k", 0}, {"seat", 0}, {"value", 6}}, {{"k", 1}, {"seat", 1}, {"value", 6}}}},
                 {"places", {a, "_BOT1"}}, {"ended", 1234}};
  ASSERT_TRUE(server.backendCore()->saveMatchRecord("room-9", "room-9#1", {a}, record));
  auto [status, history] = get("/history", sa);
  ASSERT_EQ(status, 200) << history.dump();
  ASSERT_EQ(history.at("rows").size(), 1u);
  EXPECT_EQ(history.at("rows")[0].at("match"), "room-9#1");
  EXPECT_EQ(history.at("rows")[0].at("place"), 1);
  EXPECT_TRUE(get("/history", sb).second.at("rows").empty());
  auto [statsStatus, stats] = get("/dice-stats", sa);
  ASSERT_EQ(statsStatus, 200) << stats.dump();
  EXPECT_EQ(stats.at("faces"), json({0, 0, 0, 0, 0, 1}));
  EXPECT_EQ(get("/history", "").first, 401);
  EXPECT_EQ(get("/dice-stats", "").first, 401);
  EXPECT_EQ(post("backend", "getMatchHistory", {{"limit", 51}}, sa).at("error").at("code"), "InvalidParams");
}

}  // namespace
}  // namespace nettest
