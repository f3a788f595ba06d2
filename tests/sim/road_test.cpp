// The road through the screens in one process: every device goes from the login scene through
// the menu and the configuration window (or a friend's invitation) into one room, plays, and is back in the menu; the
// devices agree and the coins follow the places.
#include <gtest/gtest.h>

#include <set>

#include "apps/sim/simulation.h"

namespace {

struct Road {
  MyGameMode mode;
  int seats, humans, bid;
  bool privateRoom;
  bool friends = false;  // the others join by device 0's invitation over the chat service
};

std::string Name(const Road& t) {
  return std::string(t.friends ? "Friends_" : t.privateRoom ? "Private_" : "") + ToString(t.mode) + "_" + std::to_string(t.seats) + "seats_" +
         std::to_string(t.humans) + "humans";
}

class RoadMatches : public ::testing::TestWithParam<Road> {};

TEST_P(RoadMatches, EveryDeviceGoesFromTheLoginToTheMenuAndBackAndTheDevicesAgree) {
  const auto& t = GetParam();
  sim::SimOptions o;
  o.road = true;
  o.mode = t.mode;
  o.seats = t.seats;
  o.humans = t.humans;
  o.bid = t.bid;
  o.privateRoom = t.privateRoom;
  o.friends = t.friends;
  o.seed = 21;
  sim::Simulation s(o);
  auto r = s.RunRoad(0);
  const std::string line = sim::ToJsonLine(r);
  ASSERT_TRUE(r.failure.empty()) << line;
  EXPECT_TRUE(r.devicesAgree) << line;
  EXPECT_TRUE(r.modelDisagreements.empty()) << line;
  EXPECT_FALSE(r.room.empty());
  if (t.friends) {
    EXPECT_GE(r.invitations, t.humans - 1) << line;
  }
  // Private rooms get no bots; a public room fills its free seats with them.
  const int seats = t.privateRoom ? t.humans : t.seats;
  EXPECT_EQ(r.bots, seats - t.humans) << line;
  ASSERT_EQ(int(r.scenes.size()), t.humans);
  for (auto& scenes : r.scenes)
    EXPECT_EQ(scenes, (std::vector<std::string>{"LoginSplash", "MenuScene", "GameScene", "MenuScene"})) << line;
  EXPECT_EQ(int(r.ranking.size()), seats) << line;
  EXPECT_EQ(std::set<std::string>(r.ranking.begin(), r.ranking.end()).size(), r.ranking.size());
  const int first = seats == 4 ? 3 * t.bid : 2 * t.bid;
  const int second = seats >= 3 ? t.bid : 0;  // three seats pay 2 B and B
  ASSERT_EQ(int(r.coins.size()), t.humans);
  for (auto& [id, change] : r.coins) {
    int place = 0;
    for (size_t i = 0; i < r.ranking.size(); ++i)
      if (r.ranking[i] == id) place = int(i) + 1;
    EXPECT_EQ(change, -t.bid + (place == 1 ? first : place == 2 ? second : 0)) << id << " in place " << place << ": " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, RoadMatches,
                         ::testing::Values(Road{MyGameMode::Classic, 2, 1, 500, false}, Road{MyGameMode::Quick, 2, 2, 2000, false},
                                           Road{MyGameMode::Master, 4, 1, 500, false}, Road{MyGameMode::Classic, 4, 2, 500, false},
                                           Road{MyGameMode::Quick, 4, 3, 500, false}, Road{MyGameMode::Master, 4, 4, 2000, false},
                                           Road{MyGameMode::Classic, 4, 2, 500, true}, Road{MyGameMode::Quick, 4, 4, 500, true},
                                           Road{MyGameMode::Classic, 2, 2, 500, true, true},
                                           Road{MyGameMode::Master, 4, 3, 2000, true, true}),
                         [](const auto& info) { return Name(info.param); });

TEST(RoadDeterminism, TheSameSeedGivesTheSameRoad) {
  sim::SimOptions o;
  o.road = true;
  o.seats = 4;
  o.humans = 2;
  o.bid = 500;
  o.seed = 8;
  // Everything, the room's name too: the simulation's services draw the names and the dice from
  // the seed.
  auto run = [&] {
    sim::Simulation s(o);
    auto r = s.RunRoad(0);
    EXPECT_FALSE(r.room.empty());
    return sim::ToJsonLine(r);
  };
  std::string a = run(), b = run();
  EXPECT_EQ(a, b);
}

TEST(RoadRefusals, BidsThatAreNotTheGamesAndLonePrivateRoomsAreRefused) {
  sim::SimOptions o;
  o.road = true;
  o.bid = 777;
  EXPECT_NE(sim::Simulation(o).RunRoad(0).failure, "");
  o.bid = 500;
  o.privateRoom = true;
  o.humans = 1;
  EXPECT_NE(sim::Simulation(o).RunRoad(0).failure, "");
}

}  // namespace
