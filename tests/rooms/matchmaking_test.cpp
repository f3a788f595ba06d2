// Matchmaking, room flags, names, the master member and the lobby's room list, seen from clients.
#include "tests/rooms/rooms_fixture.h"

namespace roomstest {
namespace {

using svc::RealtimeState;

class Matchmaking : public RoomsFixture {};

TEST_F(Matchmaking, RandomJoinMeetsOnlyRoomsWhoseListedPropertiesMatchExactly) {
  struct Room {
    std::string name;
    json props;
    std::vector<std::string> listed;
    int maxPlayers;
  };
  const std::vector<Room> rooms = {
      {"classic2000", {{"m", "ClassicTwoPlayer2000"}}, {"m", "v"}, 2},
      {"quick2000", {{"m", "QuickTwoPlayer2000"}}, {"m", "v"}, 2},
      {"unlisted", {{"m", "MasterTwoPlayer500"}}, {"pc"}, 2},   // "m" set but not listed
      {"private", {{"pc", 500}}, {"pc"}, 4},
  };
  struct Case {
    json filter;
    int maxPlayers;
    std::string expect;  // room name, or empty when no room matches
  };
  const std::vector<Case> cases = {
      {{{"m", "ClassicTwoPlayer2000"}}, 0, "classic2000"},
      {{{"m", "QuickTwoPlayer2000"}}, 0, "quick2000"},
      {{{"m", "ClassicTwoPlayer200"}}, 0, ""},       // a prefix is not a match
      {{{"m", "MasterTwoPlayer500"}}, 0, ""},        // only lobby-listed properties count
      {{{"pc", "500"}}, 0, ""},                      // a string is not the number
      {{{"pc", 500}}, 0, "private"},
      {{{"m", "ClassicTwoPlayer2000"}, {"pc", 500}}, 0, ""},  // every entry must match
      {{{"m", "ClassicTwoPlayer2000"}}, 4, ""},      // size asked for differs
      {{{"m", "ClassicTwoPlayer2000"}}, 2, "classic2000"},
      {{{"v", nullptr}}, 0, ""},                     // listed but never given a value
  };
  std::vector<Player*> owners;
  for (auto& r : rooms) {
    auto& owner = online("owner-" + r.name);
    svc::RoomOptions o;
    o.maxPlayers = r.maxPlayers;
    o.customRoomProperties = r.props;
    o.customRoomPropertiesForLobby = r.listed;
    ASSERT_TRUE(createRoom(owner, r.name, o));
  }
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(c.filter.dump() + " max " + std::to_string(c.maxPlayers));
    auto& seeker = online("seeker" + std::to_string(n++));
    bool joined = joinRandom(seeker, c.filter, c.maxPlayers);
    if (c.expect.empty()) {
      EXPECT_FALSE(joined);
      EXPECT_TRUE(seeker.rec.saw("randomFailed:NoMatchFound"));
      EXPECT_EQ(seeker.rt().State(), RealtimeState::ConnectedToMaster);
    } else {
      ASSERT_TRUE(joined);
      EXPECT_EQ(roomName(seeker), c.expect);
      ASSERT_TRUE(seeker.rt().LeaveRoom());
      ASSERT_TRUE(stepUntil([&] { return seeker.rec.saw("left"); }));
    }
  }
}

TEST_F(Matchmaking, PlayersWhoJoinOrCreateInTheSameFrameMeetInOneRoom) {
  auto& ana = online("ana");
  auto& ben = online("ben");
  auto& cai = online("cai");
  const json key = {{"m", "ClassicTwoPlayer500"}};
  // Both ask before either hears back: the first request makes the room, the second finds it.
  ana.rt().JoinRandomOrCreateRoom(key, 2, "", publicRoom("ClassicTwoPlayer500"));
  ben.rt().JoinRandomOrCreateRoom(key, 2, "", publicRoom("ClassicTwoPlayer500"));
  ASSERT_TRUE(stepUntil([&] { return ana.rt().InRoom() && ben.rt().InRoom(); }));
  EXPECT_EQ(roomName(ana), roomName(ben));
  EXPECT_EQ(ana.rec.saw("created") + ben.rec.saw("created"), 1);
  EXPECT_EQ(ana.rt().CurrentRoom()->customProperties.value("m", ""), "ClassicTwoPlayer500");
  // The room is full now: a third player gets a room of its own.
  cai.rt().JoinRandomOrCreateRoom(key, 2, "", publicRoom("ClassicTwoPlayer500"));
  ASSERT_TRUE(stepUntil([&] { return cai.rt().InRoom(); }));
  EXPECT_NE(roomName(cai), roomName(ana));
  EXPECT_TRUE(cai.rec.saw("created"));
}

TEST_F(Matchmaking, AJoinOrCreateThatCannotCreateIsReportedAsAFailedCreation) {
  auto& ana = online("ana");
  auto& ben = online("ben");
  ASSERT_TRUE(createRoom(ana, "taken", publicRoom("QuickFourPlayer500", 4)));
  ben.rt().JoinRandomOrCreateRoom({{"m", "ClassicTwoPlayer500"}}, 2, "taken", publicRoom("ClassicTwoPlayer500"));
  ASSERT_TRUE(stepUntil([&] { return ben.rec.saw("createFailed:NameTaken"); }));
  EXPECT_FALSE(ben.rec.saw("randomFailed:NoMatchFound"));
  EXPECT_EQ(ben.rt().State(), RealtimeState::ConnectedToMaster);
  // A create part that is not an object is refused without a room.
  RawConn mallory = raw("mallory");
  auto out = mallory.send({{"op", "joinRandom"}, {"rid", 2}, {"expected", {{"m", "nothing"}}}, {"create", "room"}});
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back()["error"]["code"], "BadRequest");
  EXPECT_EQ(core.roomCount(), 1u);
}

TEST_F(Matchmaking, ClosedInvisibleAndFullRoomsAreNotJoined) {
  enum class Shape { Closed, Invisible, Full };
  struct Case {
    Shape shape;
    bool randomJoins;
    std::string byName;  // "" when joining by name works, else the failure code
  };
  const std::vector<Case> cases = {
      {Shape::Closed, false, "Closed"},
      {Shape::Invisible, false, ""},  // a hidden room can still be entered by its name
      {Shape::Full, false, "Full"},
  };
  int n = 0;
  for (auto& c : cases) {
    SCOPED_TRACE(n);
    const std::string key = "ClassicTwoPlayer" + std::to_string(100 + n);
    const std::string name = "room" + std::to_string(n++);
    auto& owner = online("owner-" + name);
    auto& second = online("second-" + name);
    ASSERT_TRUE(createRoom(owner, name, publicRoom(key, 3)));
    ASSERT_TRUE(joinRoom(second, name));
    if (c.shape == Shape::Full) {
      auto& third = online("third-" + name);
      ASSERT_TRUE(joinRoom(third, name));
    }
    // Any member may change the flags, not only the master.
    if (c.shape == Shape::Closed) second.rt().SetRoomOpen(false);
    if (c.shape == Shape::Invisible) second.rt().SetRoomVisible(false);
    step(2);
    EXPECT_EQ(owner.rt().CurrentRoom()->isOpen, c.shape != Shape::Closed);
    EXPECT_EQ(owner.rt().CurrentRoom()->isVisible, c.shape != Shape::Invisible);

    auto& randomSeeker = online("random-" + name);
    EXPECT_EQ(joinRandom(randomSeeker, {{"m", key}}), c.randomJoins);
    auto& namedSeeker = online("named-" + name);
    bool joined = joinRoom(namedSeeker, name);
    EXPECT_EQ(joined, c.byName.empty());
    if (!c.byName.empty()) {
      EXPECT_TRUE(namedSeeker.rec.saw("joinFailed:" + c.byName));
    }
  }
  auto& late = online("late");
  EXPECT_FALSE(joinRoom(late, "no-such-room"));
  EXPECT_TRUE(late.rec.saw("joinFailed:NotFound"));
}

TEST_F(Matchmaking, RoomNamesAreUniqueAndGeneratedWhenNoneIsGiven) {
  auto& a = online("a");
  auto& b = online("b");
  auto& c = online("c");
  ASSERT_TRUE(createRoom(a, "04711234", privateRoom(500)));
  EXPECT_FALSE(createRoom(b, "04711234", privateRoom(1000)));
  EXPECT_TRUE(b.rec.saw("createFailed:NameTaken"));
  EXPECT_EQ(b.rt().State(), RealtimeState::ConnectedToMaster);
  EXPECT_EQ(core.roomSnapshot("04711234")->at("props"), json({{"pc", 500}}));  // the first room is untouched

  // After the failure the same client can go on.
  ASSERT_TRUE(createRoom(b, "", publicRoom("QuickTwoPlayer100")));
  ASSERT_TRUE(createRoom(c, "", publicRoom("QuickTwoPlayer100")));
  EXPECT_TRUE(b.rec.saw("created"));
  EXPECT_FALSE(roomName(b).empty());
  EXPECT_NE(roomName(b), roomName(c));
  EXPECT_EQ(b.rt().CurrentRoom()->customProperties.at("fp"), 1);
  EXPECT_EQ(b.rt().CurrentRoom()->maxPlayers, 2);
}

TEST_F(Matchmaking, TheMasterChangesWhenTheMasterLeaves) {
  auto& a = online("a");
  auto& b = online("b");
  auto& c = online("c");
  ASSERT_TRUE(createRoom(a, "r", publicRoom("ClassicFourPlayer500", 4)));
  ASSERT_TRUE(joinRoom(b, "r"));
  ASSERT_TRUE(joinRoom(c, "r"));
  step(2);
  EXPECT_TRUE(a.rt().IsMasterClient());
  EXPECT_FALSE(b.rt().IsMasterClient());
  EXPECT_TRUE(a.rec.saw("entered:b"));
  EXPECT_TRUE(a.rec.saw("entered:c"));
  EXPECT_TRUE(b.rec.saw("entered:c"));
  EXPECT_EQ(c.rt().CurrentRoom()->playerCount(), 3);
  EXPECT_EQ(c.rt().CurrentRoom()->master()->nickname, "a");

  a.rt().LeaveRoom();
  step(3);
  for (auto* p : {&b, &c}) {
    EXPECT_TRUE(p->rec.saw("playerLeft:a")) << p->user;
    EXPECT_TRUE(p->rec.saw("newMaster:b")) << p->user;
    EXPECT_EQ(p->rt().CurrentRoom()->playerCount(), 2);
  }
  EXPECT_TRUE(b.rt().IsMasterClient());
  EXPECT_FALSE(c.rt().IsMasterClient());
  EXPECT_EQ(a.rt().CurrentRoom(), nullptr);

  // A disconnect hands the room over just the same.
  b.rt().Disconnect();
  step(3);
  EXPECT_TRUE(c.rec.saw("playerLeft:b"));
  EXPECT_TRUE(c.rec.saw("newMaster:c"));
  EXPECT_TRUE(c.rt().IsMasterClient());
}

TEST_F(Matchmaking, TheLobbyListFollowsRoomChanges) {
  auto& watcher = online("watcher");
  auto& a = online("a");
  auto& b = online("b");
  auto entry = [&](const std::string& name) -> const svc::RoomListEntry* {
    for (auto& e : watcher.rec.lastList)
      if (e.name == name) return &e;
    return nullptr;
  };
  ASSERT_TRUE(createRoom(a, "00012345", privateRoom(2500)));
  step(2);
  ASSERT_NE(entry("00012345"), nullptr);
  EXPECT_EQ(entry("00012345")->customProperties, json({{"pc", 2500}}));
  EXPECT_EQ(entry("00012345")->playerCount, 1);
  EXPECT_EQ(entry("00012345")->maxPlayers, 4);

  ASSERT_TRUE(createRoom(b, "pub", publicRoom("ClassicTwoPlayer500")));
  step(2);
  ASSERT_NE(entry("pub"), nullptr);
  // Only listed properties reach the lobby; "v" has no value and is left out.
  EXPECT_EQ(entry("pub")->customProperties, json({{"m", "ClassicTwoPlayer500"}}));
  EXPECT_EQ(watcher.rec.lastList.size(), 2u);
  EXPECT_EQ(watcher.rt().RoomList().size(), 2u);

  b.rt().LeaveRoom();  // the room empties and goes
  step(2);
  EXPECT_EQ(entry("pub"), nullptr);
  EXPECT_EQ(watcher.rec.lastList.size(), 1u);

  auto& c = online("c");
  ASSERT_TRUE(joinRoom(c, "00012345"));
  step(2);
  EXPECT_EQ(entry("00012345")->playerCount, 2);

  a.rt().SetRoomOpen(false);
  a.rt().SetRoomVisible(false);
  step(2);
  EXPECT_EQ(entry("00012345"), nullptr);
  EXPECT_TRUE(watcher.rec.lastList.empty());

  // Someone back from a room gets the current list at once.
  c.rt().LeaveRoom();
  int before = c.rec.listUpdates;
  step(2);
  EXPECT_GT(c.rec.listUpdates, before);
  EXPECT_TRUE(c.rec.lastList.empty());
}

}  // namespace
}  // namespace roomstest
