// The rooms service with its match referee, driven by raw members: what it draws, what it
// relays, what it refuses, and the turn clock it keeps.
#include <gtest/gtest.h>

#include "server/referee/record_check.h"
#include "session/MatchReplay.h"
#include "tests/referee/referee_fixture.h"

namespace {

using namespace refereetest;

TEST_F(Refereed, TheCommitmentComesBeforeTheFirstRollAndTheServerDrawsEveryValue) {
  for (Member* m : {&a, &b}) {
    auto c = m->eventsOf(180);
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].at("content"), session::fair::Commitment(seedBytes));
    EXPECT_EQ(c[0].at("sender"), 0);
  }
  // The creator wrote its own first seat; the server's stands (seat 0, "A").
  ASSERT_FALSE(a.raise(50, "6;0"));
  b.take();
  EXPECT_EQ(lastRoll(a), drawn(0)) << "the roller gets the drawn value back";
  EXPECT_EQ(lastRoll(b), drawn(0));
  EXPECT_EQ(b.eventsOf(50).back().at("content"), std::to_string(drawn(0)) + ";0");
}

TEST_F(Refereed, WhatTheMatchCannotTakeIsRefusedAndNotRelayed) {
  // Seat 0 ("A") is to roll; nothing of the match has happened yet.
  struct Case {
    const char* what;
    Member* from;
    int code;
    json content;
  };
  const Case cases[] = {
      {"a roll out of turn", &b, 50, "6;1"},
      {"a roll for another seat", &b, 50, "6;0"},
      {"a move before the roll", &a, 51, "0;0;6"},
      {"a turn end for another seat", &b, 172, 0},
      {"a turn end out of turn", &b, 172, 1},
      {"a finish the model never gave", &a, 178, "A"},
      {"a second ready", &a, 179, 0},
      {"a referee's own event", &a, 180, "00"},
      {"a roll that is no roll", &a, 50, "seven;0"},
  };
  for (auto& c : cases) {
    size_t seenBefore = (c.from == &a ? b : a).events.size();
    EXPECT_EQ(c.from->raise(c.code, c.content), "Refused") << c.what;
    Member& other = c.from == &a ? b : a;
    other.take();
    EXPECT_EQ(other.events.size(), seenBefore) << c.what << " was relayed";
  }
  EXPECT_EQ(core.refereeRefusals(), std::size(cases));
  EXPECT_EQ(factory->counters().refused.load(), std::size(cases));
  // The match goes on as if nothing had been sent.
  EXPECT_FALSE(a.raise(50, "1;0"));
  EXPECT_EQ(lastRoll(a), drawn(0));
}

TEST_F(Refereed, AMoveMustBeOneTheRollAllows) {
  // Seat 0 rolls until a six lets a pawn out (with anything else nothing can move and the turn
  // passes; both then end their turns).
  uint64_t k = 0;
  int turnOf = 0;
  for (int guard = 0; guard < 400; ++guard) {
    Member& m = turnOf == 0 ? a : b;
    ASSERT_FALSE(m.raise(50, "1;" + std::to_string(turnOf))) << "roll " << k;
    int v = drawn(k++);
    ASSERT_EQ(lastRoll(m), v);
    if (v == 6) {
      EXPECT_EQ(m.raise(51, "0;" + std::to_string(turnOf) + ";5"), "Refused") << "steps other than the roll";
      EXPECT_EQ(m.raise(51, "9;" + std::to_string(turnOf) + ";6"), "Refused") << "no such pawn";
      EXPECT_FALSE(m.raise(51, "0;" + std::to_string(turnOf) + ";6")) << "the pawn comes out";
      return;
    }
    // Nothing to move: the turn passed with the roll; the roller's device says so.
    ASSERT_FALSE(m.raise(172, turnOf));
    turnOf = 1 - turnOf;
  }
  FAIL() << "no six in 400 rolls";
}

TEST_F(Refereed, TheRefereesClockEndsATurnNobodyPlays) {
  // "A" never rolls: past the clock and its slack the referee ends the turn for everyone.
  clock += 20 + 15 - 1;
  core.tick(0);
  b.take();
  EXPECT_TRUE(b.eventsOf(172).empty());
  clock += 2;
  core.tick(0);
  a.take();
  b.take();
  for (Member* m : {&a, &b}) {
    auto ends = m->eventsOf(172);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].at("content"), 0);
    EXPECT_EQ(ends[0].at("sender"), 0);
  }
  // Now it is "B"'s turn, and "A"'s late roll is refused.
  EXPECT_EQ(a.raise(50, "1;0"), "Refused");
  EXPECT_FALSE(b.raise(50, "1;1"));
  EXPECT_EQ(lastRoll(b), drawn(0));
  EXPECT_EQ(factory->counters().timeouts.load(), 1u);
}

TEST_F(Refereed, ATurnEndThatNeverComesIsSaidByTheReferee) {
  // "A" rolls; with no six its turn passes, but its device never says so: "B" cannot be shown
  // its turn, and would wait for ever. The referee says it for "A" after the clock.
  uint64_t k = 0;
  while (drawn(k) == 6) ++k;  // the fixture's seed gives no six first
  ASSERT_EQ(k, 0u);
  ASSERT_FALSE(a.raise(50, "1;0"));
  EXPECT_EQ(b.raise(50, "1;1"), "Refused") << "B's roll before A's turn end";
  clock += 36;
  core.tick(0);
  b.take();
  auto ends = b.eventsOf(172);
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].at("content"), 0);
  EXPECT_FALSE(b.raise(50, "1;1"));
}


TEST_F(Refereed, TheRecordReplaysToItsPlacesAndEveryRollFollowsFromTheRevealedSeed) {
  PlayToTheEnd(a, b, records);
  ASSERT_EQ(records.size(), 1u) << "the match did not end";
  const json& r = records[0];
  EXPECT_EQ(r.at("room"), "room1");
  EXPECT_EQ(r.at("commitment"), session::fair::Commitment(seedBytes));
  EXPECT_EQ(r.at("server_seed"), session::fair::Hex(seedBytes));
  EXPECT_EQ(r.at("client_seeds"), "seedA,seedB");
  uint64_t k = 0;
  for (auto& roll : r.at("rolls")) {
    EXPECT_EQ(roll.at("k"), k);
    EXPECT_EQ(roll.at("value"), drawn(k));
    ++k;
  }
  std::vector<session::MatchStep> steps;
  for (auto& st : r.at("steps")) {
    session::MatchStep s;
    ASSERT_TRUE(session::StepKindOf(st.at("op"), s.kind));
    s.seat = st.at("seat");
    s.value = st.at("value");
    steps.push_back(s);
  }
  auto replayed = session::Replay(model::Variant::Classic, 2, r.at("first_seat"), steps);
  ASSERT_TRUE(replayed.ok) << replayed.error;
  EXPECT_TRUE(replayed.over);
  ASSERT_EQ(r.at("places").size(), 2u);
  for (size_t i = 0; i < 2; ++i) EXPECT_EQ(r.at("places")[i], replayed.ranking[i] == 0 ? "A" : "B");
  // The verifier finds it fair, and finds every kind of tampering.
  EXPECT_TRUE(srv::CheckMatchRecord(r).fair) << srv::CheckMatchRecord(r).mismatch;
  struct Tamper {
    const char* what;
    std::function<void(json&)> change;
  };
  const Tamper tampers[] = {
      {"a roll's value", [](json& t) { t["rolls"][3]["value"] = t["rolls"][3]["value"].get<int>() % 6 + 1; }},
      {"another seed", [](json& t) { t["server_seed"] = std::string(64, 'a'); }},
      {"other client seeds", [](json& t) { t["client_seeds"] = "seedA,seedC"; }},
      {"the places swapped", [](json& t) { std::swap(t["places"][0], t["places"][1]); }},
      {"a step left out", [](json& t) { t["steps"].erase(t["steps"].begin() + 5); }},
      {"a roll left out", [](json& t) { t["rolls"].erase(t["rolls"].end() - 1); }},
      {"no commitment", [](json& t) { t.erase("commitment"); }},
  };
  for (auto& t : tampers) {
    json bad = r;
    t.change(bad);
    auto check = srv::CheckMatchRecord(bad);
    EXPECT_FALSE(check.fair) << t.what;
    EXPECT_FALSE(check.mismatch.empty()) << t.what;
  }
  // Both members got the seed with the match's end.
  a.take();
  for (Member* m : {&a, &b}) {
    auto reveal = m->eventsOf(182);
    ASSERT_EQ(reveal.size(), 1u);
    EXPECT_EQ(reveal[0].at("content"), session::fair::Hex(seedBytes) + ";seedA,seedB");
  }
}

TEST_F(Refereed, SeedsAreBoundedAndFixedByTheFirstRoll) {
  // A member's second seed, a seed after the first roll; nothing of them reaches the others.
  EXPECT_EQ(a.raise(181, "seedA2"), "Refused");
  ASSERT_FALSE(a.raise(50, "1;0"));
  EXPECT_EQ(b.raise(181, "late"), "Refused");
  a.take();
  EXPECT_TRUE(a.eventsOf(181).empty());
  EXPECT_EQ(lastRoll(a), drawn(0)) << "the roll used the seeds sent before it";
}

}  // namespace

namespace {

TEST_F(Refereed, AMatchBeginsOnlyOnceNobodyElseCanComeIn) {
  // A table for four with two members and free seats: its seats are not known while it is open,
  // so a member cannot begin it early (and leave out whoever joins next).
  Member c = connect("C"), d = connect("D");
  makeRoom(c, d, "room2", {{"m", "QuickFourPlayer0"}}, 4);
  EXPECT_EQ(c.raise(179, 0), "Refused");
  c.link->send({{"op", "setRoomFlags"}, {"isOpen", false}});
  c.take();
  EXPECT_FALSE(c.raise(179, 0));
  EXPECT_FALSE(d.raise(179, 0));
  c.take();
  ASSERT_EQ(c.eventsOf(180).size(), 1u) << "the match began with two people and two bots";
}

}  // namespace

namespace {

// The coins of a two-seat table of 500: both bids into escrow with the first roll (not before),
// the winner paid both, once the match is over.
TEST_F(Refereed, BidsGoIntoEscrowWithTheFirstRollAndTheWinnerIsPaid) {
  Member c = connect("A2"), d = connect("B2");
  makeRoom(c, d, "room3", {{"m", "ClassicTwoPlayer500"}});
  ASSERT_FALSE(c.raise(179, 0));
  ASSERT_FALSE(d.raise(179, 0));
  EXPECT_TRUE(stakes.empty()) << "nothing is taken before the first roll";
  PlayToTheEnd(c, d, records);
  ASSERT_EQ(records.size(), 1u);
  ASSERT_EQ(stakes.size(), 1u);
  EXPECT_EQ(stakes[0].bid, 500);
  EXPECT_EQ(stakes[0].kind, "TwoPlayer");
  EXPECT_EQ(stakes[0].accounts, (std::vector<std::string>{"A2", "B2"}));
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results[0].match, stakes[0].match);
  ASSERT_EQ(results[0].places.size(), 2u);
  EXPECT_EQ(results[0].places[0], records[0].at("places")[0]);
  ASSERT_EQ(results[0].payouts.size(), 1u);
  EXPECT_EQ(results[0].payouts[0].account, results[0].places[0]);
  EXPECT_EQ(results[0].payouts[0].amount, 1000);
  EXPECT_TRUE(refunds.empty());
}

// A member who cannot pay cancels the match for everyone at the first roll: nothing is drawn.
TEST_F(Refereed, AMemberShortOfCoinsCancelsTheMatchBeforeAnythingIsDrawn) {
  broke.insert("B3");
  Member c = connect("A3"), d = connect("B3");
  makeRoom(c, d, "room4", {{"m", "QuickTwoPlayer2000"}, {"fp", 0}});
  ASSERT_FALSE(c.raise(179, 0));
  ASSERT_FALSE(d.raise(179, 0));
  EXPECT_EQ(c.raise(50, "6;0"), "Refused");
  d.take();
  for (Member* m : {&c, &d}) {
    auto cancelled = m->eventsOf(183);
    ASSERT_EQ(cancelled.size(), 1u);
    EXPECT_EQ(cancelled[0].at("content"), "NotEnoughCoins:B3");
    EXPECT_TRUE(m->eventsOf(50).empty());
  }
  EXPECT_EQ(d.raise(50, "6;1"), "Refused") << "the match is over for good";
  EXPECT_TRUE(results.empty());
}

// A service that stops with the match in play gives every bid back.
TEST_F(Refereed, AMatchTheServiceCouldNotFinishGivesEveryBidBack) {
  std::vector<Member> members;
  {
    srv::RoomsCore stopping{roomsConfig(factory)};
    net::InProcessConnectionHost stoppingHost{stopping};
    for (std::string user : {"A5", "B5"}) members.push_back(connect(user, stoppingHost));
    members[0].link->send({{"op", "createRoom"}, {"rid", 2}, {"name", "room5"},
                           {"options", {{"maxPlayers", 2}, {"props", {{"m", "MasterTwoPlayer500"}}}}}});
    members[0].take();
    members[1].link->send({{"op", "joinRoom"}, {"rid", 2}, {"name", "room5"}});
    members[1].take();
    ASSERT_FALSE(members[0].raise(179, 0));
    ASSERT_FALSE(members[1].raise(179, 0));
    // "A5" sorts first; the server's first seat is seat 0 here (the fixture's random bytes).
    ASSERT_FALSE(members[0].raise(50, "1;0"));
    ASSERT_EQ(stakes.size(), 1u);
    EXPECT_TRUE(refunds.empty());
    stopping.shutdown();  // the service stops with the match in play, before its connections close
  }
  ASSERT_EQ(refunds.size(), 1u);
  EXPECT_EQ(refunds[0], stakes[0].match);
  EXPECT_TRUE(results.empty());
}

}  // namespace
