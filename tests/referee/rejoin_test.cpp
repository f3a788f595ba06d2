// A member whose connection drops mid-match: its seat waits, away, for the grace period; its
// turns run out on the referee's clock; it comes back with `rejoinMatch` into the same seat and
// gets the match so far; past the grace it leaves as any leaver.
#include <gtest/gtest.h>

#include "server/referee/record_check.h"
#include "session/MatchReplay.h"
#include "tests/referee/referee_fixture.h"

namespace {

using namespace refereetest;

class Rejoin : public Refereed {
 protected:
  // A new connection of `user` (its auth reply in `replies`) that asks back into `room`.
  Member comeBack(const std::string& user, const std::string& room = "room1") {
    Member m = connect(user);
    m.link->send({{"op", "rejoinMatch"}, {"rid", 9}, {"room", room}});
    m.take();
    return m;
  }
  static const json* replyTo(const Member& m, int rid) {
    for (auto& r : m.replies)
      if (r.at("re") == rid) return &r;
    return nullptr;
  }
  static int count(const Member& m, const std::string& push) {
    return int(std::count(m.pushes.begin(), m.pushes.end(), push));
  }
  void tickAfter(double seconds) {
    clock += seconds;
    core.tick(0);
    a.take();
    b.take();
  }
  // The referee's model, as the snapshot's steps give it: the current seat and the places.
  struct Model {
    bool ok = false;
    std::string error;
    int current = -1;
    bool over = false;
    std::vector<int> ranking;
  };
  static Model replayed(const json& snap, int seats = 2, model::Variant v = model::Variant::Classic) {
    Model out;
    model::MatchModel m(v, seats, snap.at("first_seat"));
    for (auto& st : snap.at("steps")) {
      session::MatchStep s;
      if (!session::StepKindOf(st.at("op"), s.kind)) return out.error = "no such step", out;
      s.seat = st.at("seat");
      s.value = st.at("value");
      if (session::Apply(m, s).empty()) return out.error = "a step the model refused: " + st.dump(), out;
    }
    out.ok = true;
    out.current = m.current();
    out.over = m.over();
    out.ranking = m.ranking();
    return out;
  }
};

TEST_F(Rejoin, ADroppedSeatWaitsItsTurnRunsOutWithoutSlackAndItComesBackIntoTheSameSeat) {
  // "A" (seat 0) drops during its own turn.
  a.link->close();
  b.take();
  auto away = b.eventsOf(184);
  ASSERT_EQ(away.size(), 1u);
  EXPECT_EQ(away[0].at("content"), "0;90");
  EXPECT_EQ(away[0].at("sender"), 0);
  EXPECT_EQ(count(b, "memberLeft"), 0) << "an away member has not left";
  EXPECT_EQ(core.awaySeats(), 1u);
  // Its turn runs out after the turn's clock alone: nobody's device will show it later.
  tickAfter(19);
  EXPECT_TRUE(b.eventsOf(172).empty());
  tickAfter(1.5);
  ASSERT_EQ(b.eventsOf(172).size(), 1u);
  EXPECT_EQ(b.eventsOf(172)[0].at("content"), 0);
  EXPECT_FALSE(b.raise(50, "1;1")) << "now it is B's turn";
  const int bRoll = lastRoll(b);
  if (bRoll != 6) {
    ASSERT_FALSE(b.raise(172, 1));
  }

  // "A" logs in again: the auth reply names the match, and the rejoin gives the same seat.
  Member back = comeBack("A");
  const json* auth = replyTo(back, 1);
  ASSERT_TRUE(auth);
  ASSERT_TRUE(auth->contains("match"));
  EXPECT_EQ(auth->at("match").at("room"), "room1");
  EXPECT_EQ(auth->at("match").at("seconds"), 90 - 20);  // 69.5 s left, rounded up
  const json* joined = replyTo(back, 9);
  ASSERT_TRUE(joined) << (back.errors.empty() ? json() : back.errors.back());
  EXPECT_EQ(joined->at("actor"), 1);
  EXPECT_EQ(joined->at("room").at("name"), "room1");
  EXPECT_EQ(joined->at("room").at("members").size(), 2u);
  auto snaps = back.eventsOf(185);
  ASSERT_EQ(snaps.size(), 1u);
  const json& snap = snaps[0].at("content");
  EXPECT_EQ(snaps[0].at("sender"), 0);
  EXPECT_FALSE(snap.contains("server_seed")) << "the seed stays the referee's until the end";
  for (const char* field : {"room", "match", "variant", "kind", "bid", "first_seat", "seats", "commitment",
                            "client_seeds", "rolls", "steps", "events", "places", "left", "turn_seconds_left"})
    EXPECT_TRUE(snap.contains(field)) << field;
  EXPECT_EQ(snap.at("commitment"), session::fair::Commitment(seedBytes));
  ASSERT_EQ(snap.at("rolls").size(), 1u);
  EXPECT_EQ(snap.at("rolls")[0].at("value"), bRoll);
  EXPECT_EQ(snap.at("seats")[0].at("actor"), 1);
  b.take();
  ASSERT_EQ(b.eventsOf(186).size(), 1u);
  EXPECT_EQ(b.eventsOf(186)[0].at("content"), "0");
  EXPECT_EQ(count(b, "memberJoined"), 0);
  EXPECT_TRUE(back.eventsOf(186).empty()) << "the rejoiner is not told of its own return";
  EXPECT_TRUE(b.eventsOf(185).empty()) << "the snapshot goes to the rejoiner alone";
  EXPECT_EQ(core.awaySeats(), 0u);
  EXPECT_EQ(core.rejoins(), 1u);

  // It plays on from its seat; its clock has the slack of a connected device again.
  if (bRoll == 6) {
    EXPECT_EQ(back.raise(50, "1;0"), "Refused") << "B rolled a six and rolls again";
  } else {
    EXPECT_FALSE(back.raise(50, "1;0"));
    EXPECT_EQ(lastRoll(back), drawn(1));
  }
}

TEST_F(Rejoin, PastTheGraceTheSeatLeavesAsAnyLeaverAndTheRejoinIsRefused) {
  ASSERT_FALSE(a.raise(50, "1;0"));  // the bids are in: the match counts
  a.link->close();
  tickAfter(89);
  EXPECT_EQ(count(b, "memberLeft"), 0);
  tickAfter(2);
  EXPECT_EQ(count(b, "memberLeft"), 1);
  EXPECT_EQ(core.gracesExpired(), 1u);
  EXPECT_EQ(core.awaySeats(), 0u);
  // "A"'s seat left: "B" is the last in play and the match is over, with the leaver's place.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].at("left"), json::array({"A"}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].places.front(), "B");
  Member late = comeBack("A");
  EXPECT_FALSE(replyTo(late, 1)->contains("match"));
  ASSERT_FALSE(late.errors.empty());
  EXPECT_EQ(late.errors.back().at("error").at("code"), "NoMatch");
}

TEST_F(Rejoin, OnlyTheAccountsOwnAwaySeatCanBeRejoined) {
  a.link->close();
  Member c = connect("C");
  struct Case {
    const char* what;
    Member* from;
    json request;
    const char* error;
  };
  Member back = connect("A");
  const Case cases[] = {
      {"another account's seat", &c, {{"op", "rejoinMatch"}, {"rid", 3}, {"room", "room1"}}, "NoMatch"},
      {"a room with no seat of the account", &back, {{"op", "rejoinMatch"}, {"rid", 3}, {"room", "room2"}}, "NoMatch"},
      {"a member of a room", &b, {{"op", "rejoinMatch"}, {"rid", 3}, {"room", "room1"}}, "AlreadyInRoom"},
      {"no room", &back, {{"op", "rejoinMatch"}, {"rid", 3}}, "BadRequest"},
      {"a room that is no name", &back, {{"op", "rejoinMatch"}, {"rid", 3}, {"room", 7}}, "BadRequest"},
      {"a name too long", &back, {{"op", "rejoinMatch"}, {"rid", 3}, {"room", std::string(65, 'r')}}, "TooLarge"},
  };
  for (auto& k : cases) {
    size_t before = k.from->errors.size();
    k.from->link->send(k.request);
    k.from->take();
    ASSERT_EQ(k.from->errors.size(), before + 1) << k.what;
    EXPECT_EQ(k.from->errors.back().at("error").at("code"), k.error) << k.what;
  }
  b.take();
  EXPECT_TRUE(b.eventsOf(186).empty()) << "nobody came back";
  // The account's own request still works after all that.
  back.link->send({{"op", "rejoinMatch"}, {"rid", 4}, {"room", "room1"}});
  back.take();
  EXPECT_TRUE(replyTo(back, 4));
  EXPECT_EQ(back.eventsOf(185).size(), 1u);
}

// Asking for rooms one may rejoin is how another account's away seat would be guessed: it counts
// with the joins by name.
TEST_F(Rejoin, RejoinsAreLimitedWithTheJoinsByName) {
  srv::RoomsCore limited{[this] {
    srv::RoomsConfig c = roomsConfig(factory);
    c.joinsByNamePerAccount = srv::RateLimit::Of(2, 60);
    return c;
  }()};
  net::InProcessConnectionHost limitedHost{limited};
  Member guesser = connect("G", limitedHost);
  std::vector<std::string> codes;
  for (int i = 0; i < 3; ++i) {
    guesser.link->send({{"op", "rejoinMatch"}, {"rid", 10 + i}, {"room", "room" + std::to_string(i)}});
    guesser.take();
    codes.push_back(guesser.errors.back().at("error").at("code"));
  }
  EXPECT_EQ(codes, (std::vector<std::string>{"NoMatch", "NoMatch", "RateLimited"}));
}

// An account holds one away seat: dropping from a second match gives the first seat up.
TEST_F(Rejoin, ASecondAwaySeatOfAnAccountMakesTheFirstLeave) {
  a.link->close();
  Member again = connect("A"), c = connect("C");
  makeRoom(again, c, "room2", {{"m", "QuickTwoPlayer0"}});
  ASSERT_FALSE(again.raise(179, 0));
  ASSERT_FALSE(c.raise(179, 0));
  b.take();
  EXPECT_EQ(count(b, "memberLeft"), 0) << "the first seat still waits";
  again.link->close();
  b.take();
  c.take();
  EXPECT_EQ(count(b, "memberLeft"), 1) << "the first seat left";
  EXPECT_EQ(c.eventsOf(184).size(), 1u) << "the second one waits";
  EXPECT_EQ(core.awaySeats(), 1u);
  Member back = comeBack("A", "room2");
  EXPECT_TRUE(replyTo(back, 9));
}

TEST_F(Rejoin, ANewerLoginWhileTheOldLinkIsUpTakesTheSeatOver) {
  Member again = connect("A");
  a.take();
  b.take();
  EXPECT_TRUE(a.closed) << "the older connection is closed (LoggedInElsewhere)";
  ASSERT_EQ(b.eventsOf(184).size(), 1u);
  EXPECT_EQ(count(b, "memberLeft"), 0);
  const json* auth = replyTo(again, 1);
  ASSERT_TRUE(auth && auth->contains("match"));
  EXPECT_EQ(auth->at("match").at("seconds"), 90);
  again.link->send({{"op", "rejoinMatch"}, {"rid", 9}, {"room", "room1"}});
  again.take();
  ASSERT_TRUE(replyTo(again, 9));
  EXPECT_EQ(replyTo(again, 9)->at("actor"), 1);
  EXPECT_FALSE(again.raise(50, "1;0"));
  EXPECT_EQ(lastRoll(again), drawn(0));
}

TEST_F(Rejoin, ALeaveIsALeaveAndADropBeforeTheMatchIsInPlayToo) {
  a.link->send({{"op", "leaveRoom"}, {"rid", 5}});
  a.take();
  b.take();
  EXPECT_EQ(count(b, "memberLeft"), 1);
  EXPECT_TRUE(b.eventsOf(184).empty());
  // A room whose match has not begun: a drop leaves at once.
  Member c = connect("C"), d = connect("D");
  makeRoom(c, d, "room2", {{"m", "QuickTwoPlayer0"}});
  d.link->close();
  c.take();
  EXPECT_EQ(count(c, "memberLeft"), 1);
  EXPECT_TRUE(c.eventsOf(184).empty());
  EXPECT_EQ(core.awaySeats(), 0u);
}

TEST_F(Rejoin, TwiceInOneMatchAndTheSnapshotReplaysToTheRefereesModel) {
  // Some turns, a drop and a return, more turns, a second drop and return, then to the end.
  Member* seatA = &a;
  std::vector<Member> returns;
  returns.reserve(2);  // `seatA` stays valid
  std::vector<json> snaps;
  for (int round = 0; round < 2; ++round) {
    size_t rolls = 0;
    PlayToTheEnd(*seatA, b, records, [&] { return ++rolls > 12; });
    ASSERT_TRUE(records.empty()) << "the match ended too soon for the test";
    seatA->link->close();
    b.take();
    returns.push_back(comeBack("A"));
    seatA = &returns.back();
    ASSERT_TRUE(replyTo(*seatA, 9)) << "rejoin " << round;
    EXPECT_EQ(replyTo(*seatA, 9)->at("actor"), 1);
    ASSERT_EQ(seatA->eventsOf(185).size(), 1u);
    snaps.push_back(seatA->eventsOf(185)[0].at("content"));
    // The steps give the referee's model: its turn now is the one the snapshot is taken at.
    auto model = replayed(snaps.back());
    ASSERT_TRUE(model.ok) << model.error;
    EXPECT_FALSE(model.over);
    EXPECT_EQ(snaps.back().at("turn"), model.current);
    // The next roll comes from the seat the replay says (the other one's is refused).
    Member& turn = model.current == 0 ? *seatA : b;
    Member& other = model.current == 0 ? b : *seatA;
    EXPECT_EQ(other.raise(50, "1;" + std::to_string(1 - model.current)), "Refused") << "rejoin " << round;
    EXPECT_TRUE(PlayTurn(turn, model.current, records)) << "rejoin " << round;
  }
  EXPECT_EQ(b.eventsOf(184).size(), 2u);
  EXPECT_EQ(b.eventsOf(186).size(), 2u);
  PlayToTheEnd(*seatA, b, records);
  ASSERT_EQ(records.size(), 1u);
  const json& r = records[0];
  EXPECT_TRUE(srv::CheckMatchRecord(r).fair) << srv::CheckMatchRecord(r).mismatch;
  EXPECT_TRUE(r.at("left").empty()) << "a rejoiner never left";
  // Every snapshot is the start of the final record: the same rolls and events, in order.
  for (auto& snap : snaps) {
    ASSERT_LE(snap.at("rolls").size(), r.at("rolls").size());
    for (size_t i = 0; i < snap.at("rolls").size(); ++i) EXPECT_EQ(snap.at("rolls")[i], r.at("rolls")[i]);
    ASSERT_LE(snap.at("events").size(), r.at("events").size());
    for (size_t i = 0; i < snap.at("events").size(); ++i) EXPECT_EQ(snap.at("events")[i], r.at("events")[i]);
    EXPECT_EQ(snap.at("places"), json::array()) << "nobody had finished";
  }
}

TEST_F(Rejoin, WhileEveryoneIsAwayTheRoomWaitsAndCloses) {
  ASSERT_FALSE(a.raise(50, "1;0"));
  struct Case {
    const char* what;
    bool oneComesBack;
  };
  for (auto k : {Case{"nobody comes back", false}, Case{"one comes back", true}}) {
    // A fresh match each time (the fixture's, then another of the same two).
    if (k.oneComesBack) {
      records.clear();
      results.clear();
      a = connect("A");
      b = connect("B");
      makeRoom(a, b, "room1", {{"m", "ClassicTwoPlayer0"}});
      ASSERT_FALSE(a.raise(179, 0));
      ASSERT_FALSE(b.raise(179, 0));
      ASSERT_FALSE(a.raise(50, "1;0"));
    }
    a.link->close();
    b.link->close();
    EXPECT_EQ(core.awaySeats(), 2u) << k.what;
    tickAfter(60);
    ASSERT_TRUE(core.roomSnapshot("room1")) << k.what << ": the room waits while someone may come back";
    EXPECT_TRUE(records.empty()) << k.what;
    if (k.oneComesBack) {
      Member back = comeBack("B");
      ASSERT_TRUE(replyTo(back, 9)) << k.what;
      // B's snapshot says that A's device is away too, and that B's own is not.
      ASSERT_EQ(back.eventsOf(185).size(), 1u);
      const json& seats = back.eventsOf(185)[0].at("content").at("seats");
      for (auto& seat : seats) EXPECT_EQ(seat.at("away"), seat.at("id") == "A") << seat.dump();
      tickAfter(31);  // "A"'s grace ends: "B" is the last in play and wins
      back.take();
      EXPECT_EQ(count(back, "memberLeft"), 1);
      ASSERT_EQ(results.size(), 1u);
      EXPECT_EQ(results[0].places, (std::vector<std::string>{"B"}));
      EXPECT_EQ(results[0].left, (std::vector<std::string>{"A"}));
      EXPECT_TRUE(core.roomSnapshot("room1")) << "B is still in it";
    } else {
      tickAfter(31);
      EXPECT_FALSE(core.roomSnapshot("room1")) << k.what;
      // The match ends as when everybody left: the places it gave stand, the bids stay with it.
      ASSERT_EQ(records.size(), 1u) << k.what;
      ASSERT_EQ(results.size(), 1u);
      // The first grace to end is the first leave: the other seat is the last in play.
      EXPECT_EQ(results[0].places, (std::vector<std::string>{"B"}));
      EXPECT_EQ(results[0].left, (std::vector<std::string>{"A"}));
      EXPECT_TRUE(refunds.empty());
    }
    EXPECT_EQ(core.awaySeats(), 0u) << k.what;
  }
}

TEST_F(Rejoin, ASeatAwayDuringTheBotsTurnsComesBackToTheBoardTheBotsLeft) {
  // Two people and two bots; "C" drops while the bots play, which the referee does at once.
  Member c = connect("C"), d = connect("D");
  makeRoom(c, d, "room2", {{"m", "QuickFourPlayer0"}}, 4);
  c.link->send({{"op", "setRoomFlags"}, {"isOpen", false}});
  c.take();
  ASSERT_FALSE(c.raise(179, 0));
  ASSERT_FALSE(d.raise(179, 0));
  // Seats: C, D, _BOT1, _BOT2; seat 0 first. C's and D's turns run out on the clock; then the
  // bots play, and C drops before its device could show their turns.
  clock += 36;
  core.tick(0);
  clock += 36;
  core.tick(0);
  d.take();
  ASSERT_GE(d.eventsOf(50).size(), 2u) << "the bots rolled";
  c.link->close();
  d.take();
  ASSERT_EQ(d.eventsOf(184).size(), 1u);
  Member back = comeBack("C", "room2");
  ASSERT_TRUE(replyTo(back, 9));
  const json snap = back.eventsOf(185).at(0).at("content");
  auto model = replayed(snap, 4, model::Variant::Quick);
  ASSERT_TRUE(model.ok) << model.error;
  EXPECT_EQ(snap.at("rolls").size(), d.eventsOf(50).size()) << "every bot roll is in the snapshot";
  EXPECT_EQ(snap.at("seats")[2].at("actor"), 0) << "a bot has no member";
  // The replayed turn is the referee's: that seat may roll, the other may not.
  Member& turn = model.current == 0 ? back : d;
  if (model.current <= 1) {
    EXPECT_FALSE(turn.raise(50, "1;" + std::to_string(model.current)));
  }
}

}  // namespace
