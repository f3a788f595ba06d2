// The built server killed mid-match and started again on its database: two raw clients of the
// wire protocol log in again and are offered their match, rejoin it in their seats, and get the
// match so far; past the grace the bids come back instead.
#include <gtest/gtest.h>

#include <map>

#include "process.h"
#include "wire_client.h"

namespace {

using namespace netsim;

constexpr int kDiceRoll = 50, kNextPlayerTurn = 172, kReadyToPlay = 179, kCommitment = 180, kSnapshot = 185;

// A guest of the game over HTTP, then on the realtime host; again after a restart.
struct Guest {
  std::string name, id, session;
  std::unique_ptr<WireClient> wire;
  json auth;  // the reply to its last `auth`

  bool logIn(const Server& server) {
    json services = GetJson(server.httpPort, "/services");
    if (!services.is_object() || !services.contains("realtimePort")) return false;
    json login = PostJson(server.httpPort, "/backend/loginWithCustomId",
                          {{"titleId", services.value("backendTitle", "")}, {"customId", "restart-" + name}, {"createAccount", true}});
    id = login.value("playFabId", "");
    session = login.value("sessionTicket", "");
    json token = PostJson(server.httpPort, "/backend/getServiceToken", {{"appId", services.value("realtimeAppId", "")}},
                          {{"X-Session", session}});
    wire = std::make_unique<WireClient>(uint16_t(services["realtimePort"].get<int>()));
    if (!wire->connected() || !token.contains("token")) return false;
    auth = wire->request({{"op", "auth"},
                          {"userId", id},
                          {"params", {{"username", id}, {"Token", token["token"]}}},
                          {"appId", services.value("realtimeAppId", "")},
                          {"appVersion", "1.0"}});
    return auth.value("ok", false);
  }
  int64_t coins(const Server& server) {
    json r = PostJson(server.httpPort, "/backend/getUserData", {{"keys", {"Coins"}}}, {{"X-Session", session}});
    if (!r.contains("data") || !r["data"].contains("Coins")) return -1;
    return std::stoll(r["data"]["Coins"]["value"].get<std::string>());
  }
};

// Waits (bounded) for room events of `code`; all that came meanwhile go into `seen`.
std::optional<json> waitEvent(Guest& g, int code, std::vector<json>& seen, double seconds = 10) {
  auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < until) {
    for (auto& m : g.wire->take(10)) {
      seen.push_back(m);
      if (m.value("push", "") == "event" && m.value("code", -1) == code) return m;
    }
  }
  return std::nullopt;
}

class ServerRestart : public ProgramsTest {
 protected:
  std::vector<std::string> settings(int grace) {
    return {"--node-name", "n1", "--rejoin-grace-seconds", std::to_string(grace)};
  }
  // "a" and "b" in a table of 500, both ready, the first rolls taken (the bids in escrow).
  void playSome(const Server& server, Guest& a, Guest& b, std::vector<json>& seenA) {
    ASSERT_TRUE(a.logIn(server) && b.logIn(server)) << a.auth.dump() << b.auth.dump();
    json made = a.wire->request({{"op", "createRoom"}, {"name", "restart1"},
                                 {"options", {{"maxPlayers", 2}, {"props", {{"m", "ClassicTwoPlayer500"}}}}}});
    ASSERT_TRUE(made.value("ok", false)) << made.dump();
    ASSERT_TRUE(b.wire->request({{"op", "joinRoom"}, {"name", "restart1"}}).value("ok", false));
    for (Guest* g : {&a, &b}) ASSERT_TRUE(g->wire->request({{"op", "raiseEvent"}, {"code", kReadyToPlay}, {"content", 0}}).value("ok", false));
    ASSERT_TRUE(waitEvent(a, kCommitment, seenA));
    // The seats are the IDs in byte order; each rolls in its turn (a roll that is refused was
    // not its turn) and ends its turn, a few times.
    std::map<int, Guest*> seat = {{0, a.id < b.id ? &a : &b}, {1, a.id < b.id ? &b : &a}};
    for (int turn = 0; turn < 6; ++turn)
      for (int s = 0; s < 2; ++s) {
        json rolled = seat[s]->wire->request({{"op", "raiseEvent"}, {"code", kDiceRoll}, {"content", "1;" + std::to_string(s)}});
        if (rolled.value("ok", false)) seat[s]->wire->request({{"op", "raiseEvent"}, {"code", kNextPlayerTurn}, {"content", s}});
      }
    seenA.clear();
    for (auto& m : a.wire->take(200)) seenA.push_back(m);
  }
  // The first server: the match begun and its bids held; then killed as in a crash.
  void playThenKill(Guest& a, Guest& b) {
    std::vector<json> seen;
    Server server(dir.path, "first", settings(90));
    ASSERT_NE(server.httpPort, 0) << server.log();
    playSome(server, a, b, seen);
    EXPECT_EQ(a.coins(server), 5000 - 500) << "the bid is held";
    server.kill();
  }
};

TEST_F(ServerRestart, BothClientsAreBackInTheMatchAfterAKillAndTheRestart) {
  Guest a{"a"}, b{"b"};
  playThenKill(a, b);
  Server again(dir.path, "again", settings(90));
  ASSERT_NE(again.httpPort, 0) << again.log();
  for (Guest* g : {&a, &b}) {
    // The restored room comes with the host's first tick: the login may be a moment early.
    for (int tries = 0; tries < 20 && !(g->logIn(again) && g->auth.contains("match")); ++tries) g->wire->take(50);
    ASSERT_TRUE(g->auth.contains("match")) << g->auth.dump() << again.log();
    EXPECT_EQ(g->auth["match"]["room"], "restart1");
    json back = g->wire->request({{"op", "rejoinMatch"}, {"room", "restart1"}});
    ASSERT_TRUE(back.value("ok", false)) << back.dump();
    EXPECT_EQ(back["room"]["name"], "restart1");
    std::vector<json> after;
    auto snap = waitEvent(*g, kSnapshot, after);
    ASSERT_TRUE(snap);
    EXPECT_FALSE((*snap)["content"].contains("server_seed"));
    EXPECT_GT((*snap)["content"]["rolls"].size(), 0u) << "the rolls before the kill";
  }
  EXPECT_EQ(a.coins(again), 5000 - 500) << "the bid stays with the match";
}

TEST_F(ServerRestart, PastTheGraceTheBidsComeBackAndTheMatchDoesNotCount) {
  Guest a{"a"}, b{"b"};
  playThenKill(a, b);
  // Back with a short grace that nobody uses: the match is given up, its bids refunded.
  Server again(dir.path, "again", settings(1));
  ASSERT_NE(again.httpPort, 0) << again.log();
  ASSERT_TRUE(a.logIn(again));
  EXPECT_TRUE(WaitFor([&] { return a.coins(again) == 5000; }, 10)) << a.coins(again) << again.log();
  json stats = PostJson(again.httpPort, "/backend/getUserData", {{"keys", {"GamesPlayed"}}}, {{"X-Session", a.session}});
  EXPECT_FALSE(stats["data"].contains("GamesPlayed") && stats["data"]["GamesPlayed"]["value"] != "0") << stats.dump();
}

}  // namespace
