// What one account may make the room service do: one connection per account, rooms created and
// joins by name at a bounded rate, room lists of bounded size.
#include <algorithm>
#include <functional>
#include <map>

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

// A raw connection to `host`, logged in as `user` with a token good at `now`.
RawConn LoggedIn(net::InProcessConnectionHost& host, const std::string& user, int64_t now) {
  RawConn r(host.connect());
  r.link->open();
  r.send({{"op", "auth"}, {"rid", 1}, {"userId", user},
          {"params", {{"username", user}, {"Token", srv::SignToken(kSecret, {user, kApp, now + 3600})}}}, {"appId", kApp},
          {"appVersion", "1.0"}});
  EXPECT_TRUE(ok(r.received, 1)) << user;
  return r;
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

  RawConn raw(const std::string& user) { return LoggedIn(host, user, now); }
};

// Joins by private code on a core whose guessing limits the test sets, from the address the test
// names (the in-process transport has none of its own).
struct Guessing : ::testing::Test {
  int64_t now = 1'700'000'000;
  std::string address = "198.51.100.1";
  std::unique_ptr<srv::RoomsCore> core;
  std::unique_ptr<net::InProcessConnectionHost> host;

  void make(const std::function<void(srv::RoomsConfig&)>& limits) {
    srv::RoomsConfig c;
    c.tokenSecret = kSecret;
    c.appId = kApp;
    c.now = [this] { return now; };
    limits(c);
    core = std::make_unique<srv::RoomsCore>(std::move(c));
    core->setAddressOf([this](srv::ConnId) { return address; });
    host = std::make_unique<net::InProcessConnectionHost>(*core);
  }
  RawConn raw(const std::string& user) { return LoggedIn(*host, user, now); }
  // A hidden room made without a name: its code, as the creator is told it.
  std::string privateRoom(RawConn& owner) {
    json r = reply(owner.send({{"op", "createRoom"}, {"rid", 2}, {"options", {{"isVisible", false}, {"maxPlayers", 16}}}}), 2);
    return r.value("ok", false) ? r["room"].value("name", "") : "";
  }
  // "ok" (and out again), or the refusal's code; `rid` stays apart from the other requests.
  json last;
  std::string join(RawConn& who, const std::string& code) {
    last = reply(who.send({{"op", "joinRoom"}, {"rid", 50}, {"name", code}}), 50);
    if (!last.value("ok", false)) return last["error"].value("code", "?");
    who.send({{"op", "leaveRoom"}, {"rid", 51}});
    return "ok";
  }
};

TEST_F(Guessing, AHiddenRoomWithoutANameGetsEightDigitsAndOnlyFailedGuessesSpend) {
  make([](srv::RoomsConfig& c) { c.joinsByNamePerAccount = *srv::ParseRateLimit("3/min"); });
  RawConn owner = raw("owner");
  const std::string code = privateRoom(owner);
  ASSERT_EQ(code.size(), 8u) << code;
  EXPECT_TRUE(std::all_of(code.begin(), code.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) << code;
  RawConn friendly = raw("friend");
  // The right code, again and again, spends nothing.
  for (int i = 0; i < 6; ++i) ASSERT_EQ(join(friendly, code), "ok") << i << " " << last.dump();
  const std::string wrong = code == "10000000" ? "10000001" : "10000000";
  for (int i = 0; i < 3; ++i) ASSERT_EQ(join(friendly, wrong), "NotFound") << i;
  // Spent: now every join by name waits, the right code too (else the refusal would tell a
  // wrong code from a right one), until a failure's worth came back.
  EXPECT_EQ(join(friendly, code), "RateLimited");
  EXPECT_EQ(last["error"]["details"]["limit"], "joinsByNamePerAccount");
  EXPECT_EQ(last["error"]["details"]["retryAfterSeconds"], 20);
  EXPECT_EQ(last["error"]["details"]["op"], "joinRoom");
  EXPECT_EQ((*core->roomSnapshot(code))["members"].size(), 1u) << "a refused join changes nothing";
  now += 20;
  EXPECT_EQ(join(friendly, code), "ok");
  EXPECT_EQ(core->failedGuesses(), 3u);
}

// One account over many addresses, and many accounts at one address, each meet their bucket.
TEST_F(Guessing, TheBucketsHoldPerAccountOverAddressesAndPerAddressOverAccounts) {
  struct Case {
    const char* name;
    bool perAccount;  // which bucket is set; the other identity changes with every guess
  } cases[] = {{"account", true}, {"address", false}};
  for (const auto& k : cases) {
    make([&](srv::RoomsConfig& c) {
      (k.perAccount ? c.joinsByNamePerAccount : c.joinsByNamePerAddress) = *srv::ParseRateLimit("2/h");
    });
    std::vector<RawConn> conns;
    auto guess = [&](int i) {
      address = "203.0.113." + std::to_string(k.perAccount ? i + 1 : 1);
      conns.push_back(raw(k.perAccount ? "same" : "guest" + std::to_string(i)));
      return join(conns.back(), std::to_string(30000000 + i));
    };
    EXPECT_EQ(guess(0), "NotFound") << k.name;
    EXPECT_EQ(guess(1), "NotFound") << k.name;
    EXPECT_EQ(guess(2), "RateLimited") << k.name;
    EXPECT_EQ(last["error"]["details"]["limit"], k.perAccount ? "joinsByNamePerAccount" : "joinsByNamePerAddress") << k.name;
    EXPECT_EQ(last["error"]["details"]["retryAfterSeconds"], 1800) << k.name;
    conns.clear();
    host.reset();
  }
}

// Whether a name is free tells whether a room has it, so a create that names its room with a
// code is a guess; a create without a name, or with a name no code has, is not.
TEST_F(Guessing, ACreateThatNamesItsRoomSpendsAGuess) {
  make([](srv::RoomsConfig& c) { c.joinsByNamePerAddress = *srv::ParseRateLimit("2/h"); });
  RawConn owner = raw("owner");
  const std::string code = privateRoom(owner);
  RawConn maker = raw("maker");
  auto create = [&](const json& req) {
    json r = reply(maker.send(req), req["rid"].get<int>());
    if (r.value("ok", false)) maker.send({{"op", "leaveRoom"}, {"rid", 99}});
    return r.value("ok", false) ? std::string("ok") : r["error"].value("code", "?");
  };
  for (int rid = 10; rid < 14; ++rid) EXPECT_EQ(create({{"op", "createRoom"}, {"rid", rid}}), "ok") << "unnamed";
  for (auto name : {"table", "1234567", "1234567a"})
    EXPECT_EQ(create({{"op", "createRoom"}, {"rid", 15}, {"name", name}}), "ok") << name << ": no code";
  EXPECT_EQ(create({{"op", "createRoom"}, {"rid", 20}, {"name", code}}), "NameTaken");
  EXPECT_EQ(create({{"op", "joinRandom"}, {"rid", 21}, {"create", {{"name", "40000000"}}}}), "ok");
  EXPECT_EQ(create({{"op", "createRoom"}, {"rid", 22}, {"name", "40000001"}}), "RateLimited");
  EXPECT_EQ(join(maker, code), "RateLimited");
  EXPECT_EQ(core->failedGuesses(), 2u);
}

// Many addresses, each within its own limits: past the budget of all, an address whose guess
// fails waits, longer with each such failure; addresses that did not fail then, and right
// codes, are not held back.
TEST_F(Guessing, PastTheBudgetOfAllEachFailingAddressIsHeldBackLongerAndLonger) {
  make([](srv::RoomsConfig& c) {
    c.failedGuessesEverywhere = *srv::ParseRateLimit("2/min");
    c.guessBackoff = 1;
    c.guessBackoffMax = 4;
  });
  RawConn owner = raw("owner");
  const std::string code = privateRoom(owner);
  std::map<std::string, RawConn> at;
  auto from = [&](const std::string& a) -> RawConn& {
    address = a;
    if (!at.count(a)) at.emplace(a, raw("guest-" + a));
    return at.at(a);
  };
  EXPECT_EQ(join(from("192.0.2.1"), "50000001"), "NotFound");
  EXPECT_EQ(join(from("192.0.2.2"), "50000002"), "NotFound");
  EXPECT_EQ(core->guessesHeldBack(), 0u);
  // The budget is spent: this failure still answers, and holds its address back.
  EXPECT_EQ(join(from("192.0.2.3"), "50000003"), "NotFound");
  EXPECT_EQ(core->guessesHeldBack(), 1u);
  EXPECT_EQ(join(from("192.0.2.3"), code), "RateLimited");
  EXPECT_EQ(last["error"]["details"]["limit"], "failedGuessesEverywhere");
  EXPECT_EQ(join(from("192.0.2.1"), code), "ok") << "an address that failed before the budget was spent";
  struct Step {
    int64_t after;     // seconds on the clock before the try
    const char* code;  // what 192.0.2.3 tries
    std::string result;
    int64_t retryAfter;  // of the next try at once, 0: none held back
  } steps[] = {{1, "50000004", "NotFound", 2}, {2, "50000005", "NotFound", 4}, {4, "50000006", "NotFound", 4},
               {4, code.c_str(), "ok", 0}};
  for (const auto& st : steps) {
    now += st.after;
    EXPECT_EQ(join(from("192.0.2.3"), st.code), st.result) << st.code;
    if (!st.retryAfter) continue;
    EXPECT_EQ(join(from("192.0.2.3"), code), "RateLimited") << st.code;
    EXPECT_EQ(last["error"]["details"]["retryAfterSeconds"], st.retryAfter) << st.code;
  }
  EXPECT_EQ(core->failedGuesses(), 6u);
  EXPECT_EQ(core->guessesHeldBack(), 4u);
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
