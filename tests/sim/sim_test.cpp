// Whole matches with several devices in one room, through the real match scene and cores: every
// device agrees on every turn, every seat gets its place, and the coins follow the prizes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "apps/sim/simulation.h"

namespace {

struct Table {
  MyGameMode mode;
  int seats, humans, bid;
};

std::string Name(const Table& t) {
  return ToString(t.mode) + "_" + std::to_string(t.seats) + "seats_" + std::to_string(t.humans) + "humans";
}

// The table's rules and seats as the simulator takes them.
sim::SimOptions OptionsFor(const Table& t, uint64_t seed) {
  sim::SimOptions o;
  o.mode = t.mode;
  o.seats = t.seats;
  o.humans = t.humans;
  o.bid = t.bid;
  o.seed = seed;
  return o;
}

class SimMatches : public ::testing::TestWithParam<Table> {};

TEST_P(SimMatches, DevicesAgreeAndCoinsFollowThePlaces) {
  const auto& t = GetParam();
  sim::SimOptions o = OptionsFor(t, 11);
  sim::Simulation s(o);
  for (int n = 0; n < 2; ++n) {
    auto r = s.RunMatch(n);
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_TRUE(r.devicesAgree) << sim::ToJsonLine(r);
    EXPECT_TRUE(r.modelDisagreements.empty()) << "every device's match model follows its board: " << sim::ToJsonLine(r);
    EXPECT_GT(r.turns, 0);
    // The referee's record checks out (seed, rolls, replayed places, the devices' places), and
    // every player's ledger holds exactly its bid and its place's prize of the match.
    EXPECT_EQ(r.fair, std::optional<bool>(true)) << r.unfair;
    EXPECT_EQ(r.ledgerAgrees, std::optional<bool>(true)) << r.ledgerMismatch;
    // Nobody leaves in these matches: every seat gets exactly one place.
    std::set<std::string> distinct(r.ranking.begin(), r.ranking.end());
    EXPECT_EQ(int(r.ranking.size()), t.seats) << sim::ToJsonLine(r);
    EXPECT_EQ(distinct.size(), r.ranking.size());
    int first = t.seats == 4 ? 3 * t.bid : 2 * t.bid;
    int second = t.seats == 4 ? t.bid : 0;
    ASSERT_EQ(int(r.coins.size()), t.humans);
    for (auto& [id, change] : r.coins) {
      int place = 0;
      for (size_t i = 0; i < r.ranking.size(); ++i)
        if (r.ranking[i] == id) place = int(i) + 1;
      int expected = -t.bid + (place == 1 ? first : place == 2 ? second : 0);
      EXPECT_EQ(change, expected) << id << " in place " << place << ": " << sim::ToJsonLine(r);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tables, SimMatches,
                         ::testing::Values(Table{MyGameMode::Classic, 4, 2, 500}, Table{MyGameMode::Master, 4, 3, 2000},
                                           Table{MyGameMode::Quick, 4, 4, 500}, Table{MyGameMode::Classic, 2, 1, 10000},
                                           Table{MyGameMode::Master, 2, 2, 500}, Table{MyGameMode::Quick, 2, 1, 500}),
                         [](const auto& info) { return Name(info.param); });

TEST(SimDeterminism, TheSameSeedGivesTheSameRun) {
  sim::SimOptions o;
  o.mode = MyGameMode::Master;
  o.seats = 4;
  o.humans = 2;
  o.seed = 5;
  std::string a, b;
  {
    sim::Simulation s(o);
    a = sim::ToJsonLine(s.RunMatch(0));
  }
  {
    sim::Simulation s(o);
    b = sim::ToJsonLine(s.RunMatch(0));
  }
  EXPECT_EQ(a, b);
  o.seed = 6;
  sim::Simulation other(o);
  EXPECT_NE(sim::ToJsonLine(other.RunMatch(0)), a) << "another seed plays another match";
}

// Every file of a folder, by name, without the lines that carry the wall clock (a new guest's
// record holds the real time of its last free fortune-wheel turn).
std::map<std::string, std::string> ReadFolder(const std::filesystem::path& dir) {
  std::map<std::string, std::string> files;
  for (auto& e : std::filesystem::directory_iterator(dir)) {
    std::ifstream in(e.path());
    std::string text, line;
    while (std::getline(in, line))
      if (line.find("FortuneWheelLastFreeTime") == std::string::npos) text += line + "\n";
    files[e.path().filename().string()] = text;
  }
  return files;
}

// Passing over the frames in which no device has anything due (the default) plays the same
// matches as playing every frame: the same results, move logs and devices' debug logs.
TEST(SimIdleFrames, PassingOverIdleFramesPlaysTheSameMatchesAsEveryFrame) {
  // A folder of this process's own: other test runs may share the temporary folder.
  const auto root = std::filesystem::path(::testing::TempDir()) / ("sim_idle_frames_" + std::to_string(::getpid()));
  for (auto t : {Table{MyGameMode::Classic, 4, 1, 500}, Table{MyGameMode::Quick, 4, 3, 500}, Table{MyGameMode::Master, 2, 2, 500}}) {
    SCOPED_TRACE(Name(t));
    std::string results[2];
    std::map<std::string, std::string> logs[2];
    for (int every = 0; every < 2; ++every) {
      auto dir = root / (Name(t) + (every ? "_every" : "_skipping"));
      std::filesystem::remove_all(dir);
      sim::SimOptions o = OptionsFor(t, 31);
      o.timeoutChance = 0.2;  // clocks that run out, too
      o.logDir = dir.string();
      o.deviceLogs = true;
      o.skipIdleFrames = every == 0;
      sim::Simulation s(o);
      for (int n = 0; n < 2; ++n) {
        auto r = s.RunMatch(n);
        ASSERT_TRUE(r.failure.empty()) << r.failure;
        results[every] += sim::ToJsonLine(r) + "\n";
      }
      logs[every] = ReadFolder(dir);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(logs[0].size(), size_t(2 * t.humans * 2));  // a move log and a debug log per device and match
    for (auto& [name, text] : logs[1]) EXPECT_TRUE(logs[0][name] == text) << name << " differs";
  }
  if (!HasFailure()) std::filesystem::remove_all(root);
}

}  // namespace

// One device runs seconds behind the others: what they send reaches it before it has played
// the turns in between (its own bots' included). It must still apply every event where it
// belongs, so that the match comes out as it does without the lag.
TEST(SimLag, ADeviceRunningBehindPlaysTheSameMatch) {
  for (MyGameMode mode : {MyGameMode::Classic, MyGameMode::Master, MyGameMode::Quick})
    for (int seats : {2, 4}) {
      SCOPED_TRACE(ToString(mode) + " " + std::to_string(seats) + " seats");
      sim::SimOptions o;
      o.mode = mode;
      o.seats = seats;
      o.humans = 2;
      o.seed = 21;
      sim::MatchResult plain, lagged;
      {
        sim::Simulation s(o);
        plain = s.RunMatch(0);
      }
      o.lagDevice = 1;
      o.lagSeconds = 3;
      {
        sim::Simulation s(o);
        lagged = s.RunMatch(0);
      }
      ASSERT_TRUE(lagged.failure.empty()) << lagged.failure;
      EXPECT_TRUE(lagged.devicesAgree) << sim::ToJsonLine(lagged);
      EXPECT_TRUE(lagged.modelDisagreements.empty()) << sim::ToJsonLine(lagged);
      EXPECT_EQ(lagged.digest, plain.digest);
      EXPECT_EQ(lagged.ranking, plain.ranking);
    }
}

// A device whose connection drops during the match (or that ends and starts again with the same
// profile) is back in its seat within the grace period and the match comes out as sound as any:
// every device agrees, the record is fair, the ledgers hold. Past the grace its seat has left.
TEST(SimDrop, ADroppedDeviceIsBackInItsSeatWithinTheGraceAndGoneAfterIt) {
  struct Case {
    MyGameMode mode;
    int seats, humans, device;
    double at, length;
    bool restart, back;
  };
  const Case cases[] = {
      {MyGameMode::Classic, 2, 2, 1, 20, 10, false, true},
      {MyGameMode::Master, 4, 2, 0, 30, 5, false, true},
      {MyGameMode::Quick, 4, 3, 2, 40, 15, true, true},
      {MyGameMode::Master, 2, 2, 0, 25, 12, true, true},
      {MyGameMode::Classic, 2, 1, 0, 25, 20, false, true},  // the only person of the room
      {MyGameMode::Quick, 4, 2, 1, 50, 30, false, true},
      {MyGameMode::Classic, 4, 2, 1, 25, 120, false, false},
      {MyGameMode::Quick, 2, 2, 1, 25, 100, true, false},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(ToString(c.mode) + " " + std::to_string(c.seats) + " seats, device " + std::to_string(c.device) +
                 (c.restart ? " started again" : " dropped") + " for " + std::to_string(int(c.length)) + " s");
    sim::SimOptions o = OptionsFor({c.mode, c.seats, c.humans, 500}, 31);
    o.dropDevice = c.device;
    o.dropAt = c.at;
    o.dropFor = c.length;
    o.dropRestart = c.restart;
    sim::Simulation s(o);
    auto r = s.RunMatch(0);
    ASSERT_TRUE(r.failure.empty()) << r.failure;
    EXPECT_TRUE(r.devicesAgree) << sim::ToJsonLine(r);
    EXPECT_TRUE(r.modelDisagreements.empty()) << sim::ToJsonLine(r);
    EXPECT_EQ(r.fair, std::optional<bool>(true)) << r.unfair;
    EXPECT_EQ(r.ledgerAgrees, std::optional<bool>(true)) << r.ledgerMismatch;
    ASSERT_TRUE(r.rejoined) << "the drop came before the end: " << sim::ToJsonLine(r);
    EXPECT_EQ(*r.rejoined, c.back) << sim::ToJsonLine(r);
    // Back in time: every seat has its place. Too late: the dropped seat left and has none.
    EXPECT_EQ(int(r.ranking.size()), c.back ? c.seats : c.seats - 1) << sim::ToJsonLine(r);
  }
}
