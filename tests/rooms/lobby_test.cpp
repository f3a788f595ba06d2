// The lobby list under load: a host where rooms change all the time sends each lobby member a
// list at most once per interval, built and encoded once for all of them, and the last list
// everyone holds is the true one.
#include <gtest/gtest.h>

#include <map>

#include "server/common/token.h"
#include "server/rooms/rooms_core.h"

namespace {

using json = nlohmann::json;

const std::string kSecret = "lobby-test-secret";
const std::string kApp = "lobby-app";

struct LobbyStorm : ::testing::Test {
  int64_t clock = 1'700'000'000;
  srv::RoomsCore core{[this] {
    srv::RoomsConfig c;
    c.tokenSecret = kSecret;
    c.appId = kApp;
    c.now = [this] { return clock; };
    c.lobbyListSeconds = 0.25;
    return c;
  }()};
  std::map<srv::ConnId, std::vector<json>> inbox;
  size_t broadcasts = 0;  // room lists built once for many connections
  srv::ConnId next = 0;

  LobbyStorm() {
    core.setSender([this](srv::ConnId id, const json& m) { inbox[id].push_back(m); });
    core.setBroadcaster([this](const std::vector<srv::ConnId>& ids, const json& m) {
      if (m.value("push", "") == "roomList") ++broadcasts;  // room pushes go this way too
      for (auto id : ids) inbox[id].push_back(m);
    });
  }
  srv::ConnId login(const std::string& user) {
    srv::ConnId id = ++next;
    core.onConnect(id);
    core.onMessage(id, {{"op", "auth"}, {"rid", 1}, {"userId", user}, {"appId", kApp}, {"appVersion", "1.0"},
                        {"params", {{"username", user}, {"Token", srv::SignToken(kSecret, {user, kApp, clock + 3600})}}}});
    return id;
  }
  size_t lists(srv::ConnId id) {
    size_t n = 0;
    for (auto& m : inbox[id]) n += m.value("push", "") == "roomList";
    return n;
  }
  json lastList(srv::ConnId id) {
    for (auto it = inbox[id].rbegin(); it != inbox[id].rend(); ++it)
      if (it->value("push", "") == "roomList") return (*it)["rooms"];
    return nullptr;
  }
};

TEST_F(LobbyStorm, RoomsFillingSendEachLobbyMemberAFewListsThatEndTrue) {
  std::vector<srv::ConnId> lobby;
  for (int i = 0; i < 200; ++i) {
    lobby.push_back(login("watcher" + std::to_string(i)));
    core.onMessage(lobby.back(), {{"op", "joinLobby"}, {"rid", 2}});
  }
  broadcasts = 0;
  double now = 0;
  core.tick(now);
  std::string room;
  for (int p = 0; p < 100; ++p) {
    srv::ConnId id = login("player" + std::to_string(p));
    if (p % 4 == 0) {
      room = "room" + std::to_string(p / 4);
      core.onMessage(id, {{"op", "createRoom"}, {"rid", 3}, {"name", room}, {"options", {{"maxPlayers", 4}}}});
    } else {
      core.onMessage(id, {{"op", "joinRoom"}, {"rid", 3}, {"name", room}});
    }
    ASSERT_EQ(inbox[id].back().value("ok", false), true) << inbox[id].back().dump();
    now += 0.01;
    core.tick(now);
  }
  core.tick(now + 1);  // the changes since the last list

  // 100 changes in a second: a list on joining and one per quarter second (plus the last).
  for (auto id : lobby) EXPECT_LE(lists(id), 7u) << "conn " << id;
  EXPECT_LE(broadcasts, 6u);
  srv::ConnId late = login("late");
  core.onMessage(late, {{"op", "joinLobby"}, {"rid", 2}});
  json truth = lastList(late);
  ASSERT_EQ(truth.size(), 25u);
  EXPECT_EQ(truth[24]["players"], 4);
  for (auto id : lobby) EXPECT_EQ(lastList(id), truth) << "conn " << id;

  // Nothing changed: nothing more is sent.
  size_t before = broadcasts;
  core.tick(now + 5);
  EXPECT_EQ(broadcasts, before);
}

}  // namespace
