// Several server nodes on one PostgreSQL database (and one Redis), on loopback: an account made
// through one node works through the other, each node names itself in /services, /healthz says
// whether the database and Redis answer, and the rooms of a node are in the shared directory
// until the node dies. Skipped, saying why, where PostgreSQL 15 or Redis is not installed.
#include <signal.h>
#include <sys/wait.h>

#include "nodes_fixture.h"

namespace nettest {
namespace {

TEST(Nodes, TwoNodesOnOneDatabaseShareAccountsAndReportTheirHealth) {
  if (std::string why = testsupport::PostgresMissing(); !why.empty()) GTEST_SKIP() << why;
  testsupport::PostgresInstance pg;
  srv::ParvaniServer a(nodeConfig(pg.url(), "node-a")), b(nodeConfig(pg.url(), "node-b"));
  ASSERT_TRUE(a.start());
  ASSERT_TRUE(b.start());

  auto login = post(a, "loginWithCustomId", {{"titleId", "PRVN1"}, {"customId", "guid-a"}, {"createAccount", true}});
  ASSERT_TRUE(login.value("ok", false)) << login.dump();
  std::string session = login.at("sessionTicket");
  ASSERT_TRUE(post(a, "updateUserData", {{"data", {{"Motto", "5000"}}}}, session).value("ok", false));
  // The other node knows the session and reads what the first one wrote.
  auto read = post(b, "getUserData", json::object(), session);
  ASSERT_TRUE(read.value("ok", false)) << read.dump();
  EXPECT_EQ(read.at("data").at("Motto").at("value"), "5000");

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
  EXPECT_TRUE(post(b, "updateUserData", {{"data", {{"Motto", "4000"}}}}, session).value("ok", false));
  EXPECT_EQ(post(a, "getUserData", json::object(), session).at("data").at("Motto").at("value"), "4000");
}

// Node b is a parvani-server process; a player logged in through node a makes a room on b,
// which a then sees in the directory, until b is killed.
TEST_F(NodeAndProcess, ARoomIsInTheDirectoryUntilItsNodeDies) {
  ASSERT_TRUE(startB());
  int realtimePort = bPorts.realtime, httpPort = bPorts.http;
  httplib::Client bHttp("127.0.0.1", httpPort);
  EXPECT_EQ(bHttp.Get("/healthz")->body, "ok\ndatabase: ok\nredis: ok\n");

  auto login = post(*a, "loginWithCustomId", {{"titleId", "PRVN1"}, {"customId", "guid-a"}, {"createAccount", true}});
  ASSERT_TRUE(login.value("ok", false)) << login.dump();
  std::string account = login.at("playFabId");
  auto token = post(*a, "getServiceToken", {{"appId", config.realtimeAppId}}, login.at("sessionTicket"));
  ASSERT_TRUE(token.value("ok", false)) << token.dump();

  eng::Device device(eng::DeviceOptions{"player", 1, nullptr});
  plat::RealtimeClient realtime(device, std::make_unique<net::EnetMessageLink>("127.0.0.1", uint16_t(realtimePort)));
  svc::RealtimeAuthValues auth;
  auth.userId = account;
  auth.AddAuthParameter("username", account);
  auth.AddAuthParameter("Token", token.at("token").get<std::string>());
  realtime.SetAuthValues(auth);
  realtime.Connect({config.realtimeAppId, "1.0"});
  auto frame = [&] { device.Frame(0.005f); };
  ASSERT_TRUE(waitFor([&] { return realtime.State() == svc::RealtimeState::ConnectedToMaster; }, frame));
  svc::RoomOptions options;
  options.maxPlayers = 2;
  realtime.CreateRoom("table-b", options);
  ASSERT_TRUE(waitFor([&] { return realtime.InRoom(); }, frame));

  auto listed = [&] {
    for (auto& r : a->directory()->rooms())
      if (r.node == "node-b" && r.name == "table-b" && r.players == 1 && r.maxPlayers == 2 &&
          r.realtime == "127.0.0.1:" + std::to_string(realtimePort))
        return true;
    return false;
  };
  EXPECT_TRUE(waitFor(listed, frame));

  killB();  // no clean stop: the entries must expire by themselves
  EXPECT_TRUE(waitFor([&] { return !listed(); }, frame));
  EXPECT_TRUE(a->directory()->rooms().empty());
  httplib::Client aHttp("127.0.0.1", a->httpPort());
  EXPECT_EQ(aHttp.Get("/healthz")->body, "ok\ndatabase: ok\nredis: ok\n");
}


// Matchmaking across nodes: a player searching on node a finds the table a player made on
// node b, is sent there with a held seat and joins it; the next searcher finds it full and
// makes a table of its own on a.
TEST_F(TwoNodes, ASearchOnOneNodeFindsATableOnAnotherAndMovesThere) {
  auto [a, b] = start(600);
  if (HasFailure()) return;  // a node did not start

  Player first(b, b, "first"), second(a, a, "second"), third(a, a, "third");
  auto frames = [&] {
    first.frame();
    second.frame();
    third.frame();
  };
  ASSERT_TRUE(waitFor([&] { return first.realtime->IsConnectedAndReady() && second.realtime->IsConnectedAndReady() &&
                                   third.realtime->IsConnectedAndReady(); }, frames));
  first.search();
  ASSERT_TRUE(waitFor([&] { return first.realtime->InRoom(); }, frames));
  std::string table = first.realtime->CurrentRoom()->name;
  // Node a sees the table once b published it.
  ASSERT_TRUE(waitFor([&] {
    for (auto& r : a.directory()->rooms())
      if (r.name == table) return true;
    return false;
  }, frames));

  second.search();
  ASSERT_TRUE(waitFor([&] { return second.realtime->InRoom() && first.realtime->CurrentRoom()->playerCount() == 2; }, frames));
  EXPECT_EQ(second.realtime->CurrentRoom()->name, table);
  EXPECT_EQ(second.hosts, std::vector<std::string>{"127.0.0.1:" + std::to_string(b.realtimePort())});
  EXPECT_EQ(b.directory()->heldSeats(table), 0) << "the seat held for the second player was claimed";
  // They are in one room: an event of one reaches the other.
  std::vector<int> seen;
  struct Events : svc::IRealtimeListener {
    std::vector<int>* seen;
    void OnEvent(uint8_t code, const svc::json&, int) override { seen->push_back(code); }
  } events;
  events.seen = &seen;
  first.realtime->AddListener(&events);
  second.realtime->RaiseEvent(7, svc::json{{"roll", 6}});
  EXPECT_TRUE(waitFor([&] { return seen == std::vector<int>{7}; }, frames));
  first.realtime->RemoveListener(&events);

  // Full now (after b's next publication): the third player makes its own table on a.
  ASSERT_TRUE(waitFor([&] {
    for (auto& r : a.directory()->rooms())
      if (r.name == table && r.freeSeats() == 0) return true;
    return false;
  }, frames));
  third.search();
  ASSERT_TRUE(waitFor([&] { return third.realtime->InRoom(); }, frames));
  EXPECT_NE(third.realtime->CurrentRoom()->name, table);
  EXPECT_EQ(third.realtime->CurrentRoom()->playerCount(), 1);
  EXPECT_TRUE(third.hosts.empty());
}

// Two players searching at the same moment on two nodes meet in one table: one step in Redis
// decides which node makes it, and the other's search finds it there.
TEST_F(TwoNodes, SearchesAtTheSameMomentOnTwoNodesMeet) {
  auto [a, b] = start();
  if (HasFailure()) return;  // a node did not start
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    // The last round's table is gone (its players left) before the next two search.
    ASSERT_TRUE(waitFor([&] { return a.directory()->rooms().empty(); }));
    Player onA(a, a, "a-" + std::to_string(round)), onB(b, b, "b-" + std::to_string(round));
    auto frames = [&] {
      onA.frame();
      onB.frame();
    };
    ASSERT_TRUE(waitFor([&] { return onA.realtime->IsConnectedAndReady() && onB.realtime->IsConnectedAndReady(); }, frames));
    onA.search();
    onB.search();  // both go out in the next frames, before either table exists
    ASSERT_TRUE(waitFor([&] {
      return onA.realtime->InRoom() && onB.realtime->InRoom() && onA.realtime->CurrentRoom()->playerCount() == 2 &&
             onB.realtime->CurrentRoom()->playerCount() == 2;
    }, frames)) << "a: " << svc::RealtimeStateName(onA.realtime->State()) << " "
                << (onA.realtime->CurrentRoom() ? onA.realtime->CurrentRoom()->name : "-") << " moved " << onA.hosts.size()
                << "; b: " << svc::RealtimeStateName(onB.realtime->State()) << " "
                << (onB.realtime->CurrentRoom() ? onB.realtime->CurrentRoom()->name : "-") << " moved " << onB.hosts.size();
    EXPECT_EQ(onA.realtime->CurrentRoom()->name, onB.realtime->CurrentRoom()->name);
    EXPECT_EQ(onA.hosts.size() + onB.hosts.size(), 1u) << "exactly one of them moved";
  }
}

// A private room is joined by its code from another node; an unknown code is NotFound there.
TEST_F(TwoNodes, APrivateRoomIsJoinedByItsCodeFromAnotherNode) {
  auto [a, b] = start();
  if (HasFailure()) return;  // a node did not start
  Player host(b, b, "host"), guest(a, a, "guest");
  auto frames = [&] {
    host.frame();
    guest.frame();
  };
  ASSERT_TRUE(waitFor([&] { return host.realtime->IsConnectedAndReady() && guest.realtime->IsConnectedAndReady(); }, frames));
  svc::RoomOptions o;
  o.maxPlayers = 2;
  o.isVisible = false;
  host.realtime->CreateRoom("48213377", o);
  ASSERT_TRUE(waitFor([&] { return host.realtime->InRoom() && a.directory()->findByCode("48213377"); }, frames));

  std::string refused;
  struct Refusals : svc::IRealtimeListener {
    std::string* code;
    void OnJoinRoomFailed(const std::string& c, const std::string&) override { *code = c; }
  } refusals;
  refusals.code = &refused;
  guest.realtime->AddListener(&refusals);
  guest.realtime->JoinRoom("48213378");
  ASSERT_TRUE(waitFor([&] { return !refused.empty(); }, frames));
  EXPECT_EQ(refused, "NotFound");
  EXPECT_TRUE(guest.hosts.empty());

  guest.realtime->JoinRoom("48213377");
  ASSERT_TRUE(waitFor([&] { return guest.realtime->InRoom() && host.realtime->CurrentRoom()->playerCount() == 2; }, frames));
  EXPECT_EQ(guest.realtime->CurrentRoom()->name, "48213377");
  EXPECT_EQ(guest.hosts, std::vector<std::string>{"127.0.0.1:" + std::to_string(b.realtimePort())});
  guest.realtime->RemoveListener(&refusals);
}

// A seat held for a player on the way from another node is not given to a player of the
// table's own node, by a search or by name.
TEST_F(TwoNodes, AHeldSeatIsNotGivenAwayOnItsOwnNode) {
  auto [a, b] = start();
  if (HasFailure()) return;  // a node did not start
  Player first(b, b, "first"), local(b, b, "local");
  auto frames = [&] {
    first.frame();
    local.frame();
  };
  ASSERT_TRUE(waitFor([&] { return first.realtime->IsConnectedAndReady() && local.realtime->IsConnectedAndReady(); }, frames));
  first.search();
  ASSERT_TRUE(waitFor([&] { return first.realtime->InRoom(); }, frames));
  std::string table = first.realtime->CurrentRoom()->name;
  std::optional<srv::DirectoryRoom> listed;
  ASSERT_TRUE(waitFor([&] {
    for (auto& r : a.directory()->rooms())
      if (r.name == table) listed = r;
    return listed.has_value();
  }, frames));
  ASSERT_TRUE(a.directory()->reserveSeat(*listed, "traveller", 10000));

  local.realtime->JoinRoom(table);
  std::string refused;
  struct Refusals : svc::IRealtimeListener {
    std::string* code;
    void OnJoinRoomFailed(const std::string& c, const std::string&) override { *code = c; }
  } refusals;
  refusals.code = &refused;
  local.realtime->AddListener(&refusals);
  ASSERT_TRUE(waitFor([&] { return !refused.empty(); }, frames));
  EXPECT_EQ(refused, "Full");
  local.realtime->RemoveListener(&refusals);
  local.search();
  ASSERT_TRUE(waitFor([&] { return local.realtime->InRoom(); }, frames));
  EXPECT_NE(local.realtime->CurrentRoom()->name, table);
  EXPECT_EQ(first.realtime->CurrentRoom()->playerCount(), 1);
}

// SIGTERM with drain_seconds: the node stops offering itself (503 "draining"), makes no new
// rooms, lets players into the rooms it holds, and stops once they are empty.
TEST(Nodes, ADrainingNodeMakesNoNewRoomsAndStopsWhenItsRoomsEnd) {
  std::string program = std::string(PARVANI_BINARY_DIR) + "/parvani-server";
  if (!std::filesystem::exists(program)) GTEST_SKIP() << "parvani-server was not built";
  std::string db = (std::filesystem::temp_directory_path() / ("parvani_drain_" + std::to_string(::getpid()) + ".db")).string();
  const std::string secret = "nodes-test-token-secret", appId = srv::ServerConfig().realtimeAppId;
  pid_t node = -1;
  ServerPorts ports;
  ASSERT_TRUE(StartServerProcess({program, "--database", db, "--drain-seconds", "30", "--token-secret", secret, "--log-level", "warn"},
                                 db + ".log", node, ports));
  uint16_t realtimePort = ports.realtime, httpPort = ports.http;
  httplib::Client http("127.0.0.1", httpPort);
  Player first(httpPort, realtimePort, appId, "first"), second(httpPort, realtimePort, appId, "second");
  auto frames = [&] {
    first.frame();
    second.frame();
  };
  ASSERT_TRUE(waitFor([&] { return first.realtime->IsConnectedAndReady() && second.realtime->IsConnectedAndReady(); }, frames));
  svc::RoomOptions o;
  o.maxPlayers = 4;
  first.realtime->CreateRoom("running", o);
  ASSERT_TRUE(waitFor([&] { return first.realtime->InRoom(); }, frames));

  ::kill(node, SIGTERM);
  ASSERT_TRUE(waitFor([&] {
    auto h = http.Get("/healthz");
    return h && h->status == 503 && h->body.find("draining\n") != std::string::npos;
  }, frames));
  std::string refused;
  struct Refusals : svc::IRealtimeListener {
    std::string* code;
    void OnCreateRoomFailed(const std::string& c, const std::string&) override { *code = c; }
  } refusals;
  refusals.code = &refused;
  second.realtime->AddListener(&refusals);
  second.realtime->CreateRoom("new", o);
  ASSERT_TRUE(waitFor([&] { return !refused.empty(); }, frames));
  EXPECT_EQ(refused, "ServerFull");
  second.realtime->RemoveListener(&refusals);
  second.realtime->JoinRoom("running");
  ASSERT_TRUE(waitFor([&] { return second.realtime->InRoom(); }, frames));

  int status = 0;
  EXPECT_EQ(::waitpid(node, &status, WNOHANG), 0) << "stopped with a room still playing";
  first.realtime->LeaveRoom();
  second.realtime->LeaveRoom();
  bool ended = waitFor([&] { return ::waitpid(node, &status, WNOHANG) == node; }, frames);
  EXPECT_TRUE(ended);
  if (ended) {
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  } else {
    testsupport::StopChild(node, SIGKILL);
  }
  for (const char* suffix : {"", "-wal", "-shm", ".log"}) std::filesystem::remove(db + suffix);
}

}  // namespace
}  // namespace nettest
