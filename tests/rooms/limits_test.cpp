// What one account may make the room service do: one connection per account, rooms created and
// joins by name at a bounded rate, room lists of bounded size.
#include "rooms_fixture.h"
#include "server/common/rate_limit.h"

namespace roomstest {
namespace {

using Limits = RoomsFixture;

bool ok(const std::vector<json>& replies, int rid) {
  for (auto& m : replies)
    if (m.value("re", -1) == rid) return m.value("ok", false);
  return false;
}

json reply(const std::vector<json>& replies, int rid) {
  for (auto& m : replies)
    if (m.value("re", -1) == rid) return m;
  return nullptr;
}

TEST_F(Limits, ASecondConnectionOfAnAccountTakesOverAndTheFirstLeavesItsRoom) {
  Player& anna = online("anna");
  Player& bruno = online("bruno");
  ASSERT_TRUE(createRoom(anna, "table", publicRoom("q", 4)));
  ASSERT_TRUE(joinRoom(bruno, "table"));

  RawConn again = raw("anna");
  EXPECT_TRUE(ok(again.received, 1));
  ASSERT_TRUE(stepUntil([&] { return anna.rec.saw("disconnected:LoggedInElsewhere"); }));
  ASSERT_TRUE(stepUntil([&] { return bruno.rec.saw("playerLeft:anna"); }));
  auto room = core.roomSnapshot("table");
  ASSERT_TRUE(room);
  EXPECT_EQ((*room)["members"].size(), 1u);
  EXPECT_EQ(core.connectionCount(), 2u);  // bruno's and the new one

  // The new connection is the account's now: it joins the room again and stays.
  auto joined = again.send({{"op", "joinRoom"}, {"rid", 2}, {"name", "table"}});
  EXPECT_TRUE(ok(joined, 2)) << json(joined).dump();
  EXPECT_FALSE(again.closed);
}

// A core of its own with limits on, and raw connections to it.
struct Limited : ::testing::Test {
  int64_t now = 1'700'000'000;
  srv::RoomsCore core{[this] {
    srv::RoomsConfig c;
    c.tokenSecret = kSecret;
    c.appId = kApp;
    c.now = [this] { return now; };
    c.joinsByNamePerAccount = *srv::ParseRateLimit("3/min");
    c.roomsCreatedPerAccount = *srv::ParseRateLimit("2/min");
    return c;
  }()};
  net::InProcessConnectionHost host{core};

  RawConn raw(const std::string& user) {
    RawConn r(host.connect());
    r.link->open();
    r.send({{"op", "auth"}, {"rid", 1}, {"userId", user},
            {"params", {{"username", user}, {"Token", srv::SignToken(kSecret, {user, kApp, now + 3600})}}}, {"appId", kApp},
            {"appVersion", "1.0"}});
    EXPECT_TRUE(ok(r.received, 1)) << user;
    return r;
  }
};

TEST_F(Limited, JoinsByNameAreBoundedPerAccountSoCodesCannotBeSwept) {
  RawConn owner = raw("owner");
  ASSERT_TRUE(ok(owner.send({{"op", "createRoom"}, {"rid", 2}, {"name", "48213377"}, {"options", {{"isVisible", false}}}}), 2));
  RawConn guesser = raw("guesser");
  int rid = 10;
  for (auto code : {"10000000", "10000001", "10000002"}) {
    json r = reply(guesser.send({{"op", "joinRoom"}, {"rid", rid}, {"name", code}}), rid);
    EXPECT_EQ(r["error"]["code"], "NotFound") << r.dump();
    ++rid;
  }
  // The fourth try, the right code included, waits: the bucket holds 3 a minute.
  json limited = reply(guesser.send({{"op", "joinRoom"}, {"rid", rid}, {"name", "48213377"}}), rid);
  EXPECT_EQ(limited["error"]["code"], "RateLimited") << limited.dump();
  EXPECT_EQ(limited["error"]["details"]["limit"], "joinsByNamePerAccount");
  EXPECT_EQ(limited["error"]["details"]["retryAfterSeconds"], 20);
  EXPECT_EQ(limited["error"]["details"]["op"], "joinRoom");
  EXPECT_EQ((*core.roomSnapshot("48213377"))["members"].size(), 1u) << "a refused join changes nothing";
  now += 20;
  ++rid;
  EXPECT_TRUE(ok(guesser.send({{"op", "joinRoom"}, {"rid", rid}, {"name", "48213377"}}), rid));
}

TEST_F(Limited, RoomsCreatedPerAccountAreBoundedAlsoThroughJoinOrCreate) {
  RawConn maker = raw("maker");
  int rid = 2;
  auto createAndLeave = [&](const json& req) {
    json r = reply(maker.send(req), rid);
    if (r.value("ok", false)) maker.send({{"op", "leaveRoom"}, {"rid", 100 + rid}});
    ++rid;
    return r;
  };
  EXPECT_EQ(createAndLeave({{"op", "createRoom"}, {"rid", rid}}).value("ok", false), true);
  EXPECT_EQ(createAndLeave({{"op", "joinRandom"}, {"rid", rid}, {"create", json::object()}}).value("ok", false), true);
  json over = createAndLeave({{"op", "joinRandom"}, {"rid", rid}, {"create", json::object()}});
  EXPECT_EQ(over["error"]["code"], "RateLimited") << over.dump();
  EXPECT_EQ(over["error"]["details"]["limit"], "roomsCreatedPerAccount");
  EXPECT_EQ(core.roomCount(), 0u);
  // Joining a room someone else made is no creation.
  RawConn other = raw("other");
  ASSERT_TRUE(ok(other.send({{"op", "createRoom"}, {"rid", 2}}), 2));
  json joined = reply(maker.send({{"op", "joinRandom"}, {"rid", rid}, {"create", json::object()}}), rid);
  EXPECT_EQ(joined.value("ok", false), true) << joined.dump();
}

TEST_F(Limits, LobbyListedPropertiesHaveASizeCapUnlistedOnesDoNot) {
  RawConn r = raw("maker");
  json big = std::string(300, 'x');
  json listedBig = reply(r.send({{"op", "createRoom"}, {"rid", 2},
                                 {"options", {{"props", {{"m", big}}}, {"lobbyProps", {"m"}}}}}), 2);
  EXPECT_EQ(listedBig["error"]["code"], "TooLarge") << listedBig.dump();
  EXPECT_EQ(core.roomCount(), 0u);
  json unlisted = reply(r.send({{"op", "createRoom"}, {"rid", 3},
                                {"options", {{"props", {{"m", "short"}, {"bt", big}}}, {"lobbyProps", {"m"}}}}}), 3);
  EXPECT_EQ(unlisted.value("ok", false), true) << unlisted.dump();
}

TEST_F(Limits, ALobbyListHoldsTheOldestRoomsWithinItsCountAndItsBytes) {
  // 120 small rooms: the list holds the oldest 100.
  std::vector<RawConn> makers;
  for (int i = 0; i < 120; ++i) {
    makers.push_back(raw("m" + std::to_string(i)));
    ASSERT_TRUE(ok(makers.back().send({{"op", "createRoom"}, {"rid", 2}, {"name", "room" + std::to_string(1000 + i)},
                                       {"options", {{"props", {{"m", "k"}}}, {"lobbyProps", {"m"}}}}}),
                   2));
  }
  RawConn watcher = raw("watcher");
  auto lastList = [&] {
    json list;
    for (auto& m : watcher.received)
      if (m.value("push", "") == "roomList") list = m["rooms"];
    return list;
  };
  watcher.send({{"op", "joinLobby"}, {"rid", 2}});
  json list = lastList();
  ASSERT_EQ(list.size(), 100u);
  EXPECT_EQ(list.front()["name"], "room1000");
  EXPECT_EQ(list.back()["name"], "room1099");

  // Rooms with listed properties near their cap: the list stops at its bytes.
  for (auto& m : makers) m.send({{"op", "leaveRoom"}, {"rid", 3}});
  std::string filler(230, 'p');
  for (int i = 0; i < 120; ++i)
    ASSERT_TRUE(ok(makers[size_t(i)].send({{"op", "createRoom"}, {"rid", 4},
                                           {"options", {{"props", {{"m", filler}}}, {"lobbyProps", {"m"}}}}}),
                   4));
  watcher.send({{"op", "leaveLobby"}, {"rid", 5}});
  watcher.send({{"op", "joinLobby"}, {"rid", 6}});
  list = lastList();
  size_t bytes = json::to_msgpack(list).size();
  EXPECT_LE(bytes, 16384u + 16);
  EXPECT_GT(list.size(), 40u);
  EXPECT_LT(list.size(), 100u);
}

}  // namespace
}  // namespace roomstest
