// The road through the screens over the network: separate parvani-sim processes, each one device
// from the login scene to the menu, find each other by matchmaking alone; a lone one plays bots;
// devices that are friends meet by invitation over the chat service.
#include <gtest/gtest.h>

#include "process.h"

namespace {

using namespace netsim;

// Every device on this road asks for the same four-seat Quick match; the callers vary only the
// seed, the device number and the number of devices.
std::vector<std::string> RoadArgs(const Server& server, const std::string& seed, const std::string& device,
                                  const std::string& devices) {
  return {"--road", "--server", server.address(), "--seats", "4", "--mode", "Quick", "--seed", seed,
          "--pace", "100", "--device", device, "--devices", devices};
}

class NetRoad : public ProgramsTest {};

// The scenes one device passes through, in order, ending back in the menu after the match.
const json kRoad = {"LoginSplash", "MenuScene", "GameScene", "MenuScene"};

TEST_F(NetRoad, ProcessesStartedTogetherMeetByMatchmakingAndAgree) {
  Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  // Process can be neither copied nor moved, so the vector holds pointers. All three are started
  // before the first wait, since each needs the others to be running in order to meet them.
  std::vector<std::unique_ptr<Process>> sims;
  for (int d = 0; d < 3; ++d)
    sims.push_back(std::make_unique<Process>("parvani-sim", RoadArgs(server, "61", std::to_string(d), "3"),
                                             dir.path / ("sim" + std::to_string(d) + ".out"),
                                             dir.path / ("sim" + std::to_string(d) + ".err")));
  std::vector<json> results;
  for (auto& s : sims) {
    ASSERT_EQ(s->wait(150), 0) << s->out() << s->err();
    results.push_back(s->lastJsonLine());
    ASSERT_TRUE(results.back().is_object()) << s->out();
  }
  for (auto& r : results) {
    EXPECT_FALSE(r.contains("failure")) << r.dump();
    // The first result is the yardstick: when every other one equals it, all three agree with each
    // other.
    EXPECT_EQ(r["room"], results[0]["room"]) << r.dump();
    EXPECT_EQ(r["digest"], results[0]["digest"]) << r.dump();
    EXPECT_EQ(r["ranking"], results[0]["ranking"]) << r.dump();
    // Four seats less three devices leaves one bot.
    EXPECT_EQ(r.value("bots", -1), 1) << r.dump();
    // json::array makes the outer list explicit: one entry, itself a list of scenes, because each
    // process runs one device.
    EXPECT_EQ(r["scenes"], json::array({kRoad})) << r.dump();
  }
}

TEST_F(NetRoad, AProcessAloneGetsBots) {
  Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  Process sim("parvani-sim", RoadArgs(server, "62", "0", "1"), dir.path / "sim.out", dir.path / "sim.err");
  ASSERT_EQ(sim.wait(120), 0) << sim.out() << sim.err();
  json r = sim.lastJsonLine();
  ASSERT_TRUE(r.is_object()) << sim.out();
  EXPECT_FALSE(r.contains("failure")) << r.dump();
  // The other three seats go to bots, and they take places in the ranking too, which therefore has
  // four entries.
  EXPECT_EQ(r.value("bots", -1), 3) << r.dump();
  EXPECT_EQ(r["ranking"].size(), 4u) << r.dump();
  EXPECT_EQ(r["scenes"], json::array({kRoad})) << r.dump();
}

// Both devices live in one process here, so there is a single result line, and devices_agree
// stands in for comparing digests. The arguments are written out because RoadArgs fixes four seats
// and one device per process.
TEST_F(NetRoad, FriendsInviteEachOtherIntoAPrivateRoomAndAgree) {
  Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  Process sim("parvani-sim",
              {"--road", "--friends", "--server", server.address(), "--seats", "2", "--humans", "2", "--mode", "Quick",
               "--seed", "63", "--pace", "100"},
              dir.path / "sim.out", dir.path / "sim.err");
  ASSERT_EQ(sim.wait(120), 0) << sim.out() << sim.err();
  json r = sim.lastJsonLine();
  ASSERT_TRUE(r.is_object()) << sim.out();
  EXPECT_FALSE(r.contains("failure")) << r.dump();
  EXPECT_EQ(r.value("devices_agree", false), true) << r.dump();
  EXPECT_GE(r.value("invitations", 0), 1) << r.dump();
  EXPECT_EQ(r.value("bots", -1), 0) << r.dump();
  EXPECT_EQ(r["ranking"].size(), 2u) << r.dump();
  // Two devices in the process give two roads, and both must be complete.
  EXPECT_EQ(r["scenes"], json::array({kRoad, kRoad})) << r.dump();
}

}  // namespace
