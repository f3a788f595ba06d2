// A node that stops mid-match: its referees keep every match in play as it goes, and the node
// started again takes each up where the last save left it, every person's seat away; whoever
// comes back plays on with the same seed (the rolls stay provable), and a match nobody comes
// back to gives its bids back and does not count.
#include <gtest/gtest.h>

#include <map>

#include "server/referee/record_check.h"
#include "tests/referee/referee_fixture.h"

namespace {

using namespace refereetest;

class Restart : public Refereed {
 protected:
  std::map<std::string, json> inPlay;  // what the referees keep, by match
  std::shared_ptr<srv::MatchRefereeFactory> keeping = [this] {
    srv::RefereeSettings r = refereeSettings();
    r.saveInPlay = [this](const std::string&, const std::string& match, const json& state) { inPlay[match] = state; };
    r.endInPlay = [this](const std::string& match) { inPlay.erase(match); };
    return std::make_shared<srv::MatchRefereeFactory>(r);
  }();
  // The node before it stops, and the node started again (both never torn down mid-test).
  srv::RoomsCore before{roomsConfig(keeping)}, after{roomsConfig(keeping)};
  net::InProcessConnectionHost beforeHost{before}, afterHost{after};

  // "A" and "B" play some turns of a match of 500 on the first node; its last save.
  json playThenStop(int turns) {
    Member c = connect("A", beforeHost), d = connect("B", beforeHost);
    makeRoom(c, d, "room9", {{"m", "ClassicTwoPlayer500"}});
    EXPECT_FALSE(c.raise(179, 0));
    EXPECT_FALSE(d.raise(179, 0));
    int played = 0;
    PlayToTheEnd(c, d, records, [&] { return ++played > turns; });
    EXPECT_TRUE(records.empty());
    EXPECT_EQ(inPlay.size(), 1u);
    return inPlay.empty() ? json() : inPlay.begin()->second;
  }
};

TEST_F(Restart, TheMatchGoesOnWhereItWasWithTheSameSeedAndBothPlayersComeBack) {
  const json saved = playThenStop(10);
  ASSERT_TRUE(saved.is_object());
  ASSERT_TRUE(after.restoreRoom(saved));
  EXPECT_FALSE(after.restoreRoom(saved)) << "one room of a name";
  after.tick(0);  // in place with the tick
  Member c = connect("A", afterHost), d = connect("B", afterHost);
  std::vector<json> snaps;
  for (Member* m : {&c, &d}) {
    ASSERT_FALSE(m->replies.empty());
    ASSERT_TRUE(m->replies[0].contains("match")) << m->replies[0].dump();
    EXPECT_EQ(m->replies[0].at("match").at("room"), "room9");
    m->link->send({{"op", "rejoinMatch"}, {"rid", 9}, {"room", "room9"}});
    m->take();
    ASSERT_EQ(m->eventsOf(185).size(), 1u) << (m->errors.empty() ? json() : m->errors.back());
    snaps.push_back(m->eventsOf(185)[0].at("content"));
  }
  EXPECT_EQ(c.actor, 1);
  EXPECT_EQ(d.actor, 2);
  EXPECT_EQ(snaps[0].at("rolls"), saved.at("rolls"));
  EXPECT_EQ(snaps[0].at("commitment"), saved.at("commitment"));
  EXPECT_FALSE(snaps[0].contains("server_seed"));
  ASSERT_EQ(stakes.size(), 1u) << "the bids were taken once, before the stop";
  PlayToTheEnd(c, d, records);
  ASSERT_EQ(records.size(), 1u);
  const json& r = records[0];
  EXPECT_EQ(r.at("commitment"), saved.at("commitment"));
  EXPECT_TRUE(srv::CheckMatchRecord(r).fair) << srv::CheckMatchRecord(r).mismatch;
  EXPECT_GT(r.at("rolls").size(), saved.at("rolls").size());
  ASSERT_EQ(results.size(), 1u) << "the match is settled as any";
  EXPECT_EQ(results[0].match, saved.at("match"));
  EXPECT_TRUE(refunds.empty());
  EXPECT_TRUE(inPlay.empty()) << "an ended match is kept no more";
}

TEST_F(Restart, NobodyBackWithinTheGraceGivesTheBidsBackAndTheMatchDoesNotCount) {
  const json saved = playThenStop(6);
  ASSERT_TRUE(after.restoreRoom(saved));
  after.tick(0);
  clock += 60;
  after.tick(0);
  EXPECT_TRUE(after.roomSnapshot("room9")) << "the room waits for its players";
  clock += 31;
  after.tick(0);
  EXPECT_FALSE(after.roomSnapshot("room9"));
  ASSERT_EQ(refunds.size(), 1u);
  EXPECT_EQ(refunds[0], saved.at("match"));
  EXPECT_TRUE(results.empty()) << "no places, no count";
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(inPlay.empty());
}

TEST_F(Restart, AStateThatDoesNotReplayIsNotTakenUp) {
  const json saved = playThenStop(4);
  struct Case {
    const char* what;
    std::function<void(json&)> change;
  };
  const Case cases[] = {
      {"another seed", [](json& s) { s["server_seed"] = std::string(64, 'a'); }},
      {"a step the model refuses", [](json& s) { s["steps"].push_back({{"op", "move"}, {"seat", 0}, {"value", 9}}); }},
      {"no seats", [](json& s) { s["seats"] = json::array(); }},
      {"a seat whose member is gone", [](json& s) { s["saved_room"]["members"].erase(0); }},
      {"a field of the wrong kind", [](json& s) { s["roll_count"] = "many"; }},
      {"not an object", [](json& s) { s = json::array(); }},
  };
  for (auto& k : cases) {
    json bad = saved;
    k.change(bad);
    EXPECT_FALSE(after.restoreRoom(bad)) << k.what;
  }
  EXPECT_TRUE(after.restoreRoom(saved)) << "the state itself is sound";
}

}  // namespace
