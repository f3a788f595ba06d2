// Whole matches between the real programs: parvani-server and parvani-sim devices over the
// network on 127.0.0.1, in one process or spread over several, with a device killed midway and
// the server restarted on its database.
#include <gtest/gtest.h>
#include <httplib.h>

#include <set>

#include "process.h"

namespace {

using namespace netsim;

// Tests run the clock faster than the program's default; loopback answers in well under a frame.
const std::string kPace = "40";

// The options shared by all matches come first and `more` is appended, so a test spells out only
// what is particular to it. The server must have reported its ports before this is called:
// address() is built from httpPort, which stays 0 until then, and that is why the tests assert on
// it first.
std::vector<std::string> SimArgs(const Server& server, const std::string& seats, const std::string& seed,
                                 std::vector<std::string> more) {
  std::vector<std::string> args = {"--server", server.address(), "--mode", "Quick", "--seats", seats,
                                   "--seed",   seed,             "--pace", kPace};
  args.insert(args.end(), more.begin(), more.end());
  return args;
}

// A key that is absent from a result reads as null, which is not an array, so the answer is then
// false instead of an exception. Entries that are not strings are passed over.
bool Contains(const json& list, const std::string& id) {
  if (!list.is_array()) return false;
  for (auto& e : list)
    if (e.is_string() && e.get<std::string>() == id) return true;
  return false;
}

class NetSim : public ProgramsTest {};

// The coin change of an account in a result line, checked against its place.
void ExpectCoinsFollowPlace(const json& r, const std::string& id, int seats, int bid) {
  // Places count from 1. An ID that is not in the ranking keeps place 0 and is expected to lose
  // its whole bid, like any place that is not paid.
  int place = 0;
  for (size_t i = 0; i < r["ranking"].size(); ++i)
    if (r["ranking"][i] == id) place = int(i) + 1;
  // The bid is taken from everyone and the pot goes to the top places. With 4 seats and a bid of
  // 200 the changes are +400, 0, -200 and -200; with 2 seats and a bid of 500 they are +500 and
  // -500.
  int first = seats == 4 ? 3 * bid : 2 * bid, second = seats == 4 ? bid : 0;
  int expected = -bid + (place == 1 ? first : place == 2 ? second : 0);
  // `r` is const, and operator[] on a const json object must not be given a missing key, so
  // presence is settled first. The assertion leaves only this helper, and the calling test goes
  // on.
  ASSERT_TRUE(r["coins"].contains(id)) << r.dump();
  EXPECT_EQ(r["coins"][id].get<int>(), expected) << id << " in place " << place << ": " << r.dump();
}

// Seats and humans are kept as text because they go straight to the command line; std::stoi turns
// them back where counts are compared. The seeds become "32" and "34", so the two matches on the
// shared server do not use the same one.
TEST_F(NetSim, DevicesOfOneProcessPlayWholeMatchesAndAgree) {
  struct Case {
    std::string seats, humans;
    int bid;
  } cases[] = {{"2", "2", 500}, {"4", "4", 200}};
  Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  for (auto& c : cases) {
    SCOPED_TRACE(c.seats + " seats, " + c.humans + " humans");
    Process sim("parvani-sim",
                SimArgs(server, c.seats, "3" + c.seats, {"--humans", c.humans, "--bid", std::to_string(c.bid)}),
                dir.path / "sim.out", dir.path / "sim.err");
    // The result is read only after the program has ended, so the last line of its output is
    // complete.
    ASSERT_EQ(sim.wait(120), 0) << sim.out() << sim.err();
    json r = sim.lastJsonLine();
    ASSERT_TRUE(r.is_object()) << sim.out();
    EXPECT_FALSE(r.contains("failure")) << r.dump();
    EXPECT_EQ(r.value("devices_agree", false), true) << r.dump();
    EXPECT_GT(r.value("turns", 0), 0);
    // Nobody leaves: every seat gets exactly one place, and the coins follow the places.
    std::set<std::string> distinct;
    // The set drops repeated IDs. Its size must equal the seats and also the length of the
    // ranking: four places with one ID twice would give a set of 3 and fail.
    for (auto& id : r["ranking"]) distinct.insert(id.get<std::string>());
    EXPECT_EQ(distinct.size(), size_t(std::stoi(c.seats))) << r.dump();
    EXPECT_EQ(r["ranking"].size(), distinct.size()) << r.dump();
    ASSERT_EQ(r["coins"].size(), size_t(std::stoi(c.humans))) << r.dump();
    for (auto& [id, change] : r["coins"].items()) ExpectCoinsFollowPlace(r, id, std::stoi(c.seats), c.bid);
  }
}

// Both processes get the same seed and device count and differ only in their device number.
TEST_F(NetSim, ProcessesOfOneDeviceEachMeetInOneRoomAndAgree) {
  Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  // The second device starts first: it must wait for the room the first one makes.
  Process b("parvani-sim", SimArgs(server, "4", "51", {"--device", "1", "--devices", "2", "--bid", "100"}),
            dir.path / "b.out", dir.path / "b.err");
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  Process a("parvani-sim", SimArgs(server, "4", "51", {"--device", "0", "--devices", "2", "--bid", "100"}),
            dir.path / "a.out", dir.path / "a.err");
  ASSERT_EQ(a.wait(120), 0) << a.out() << a.err();
  // Both play the same match, so once the first has ended the second needs only a short time more.
  ASSERT_EQ(b.wait(30), 0) << b.out() << b.err();
  json ra = a.lastJsonLine(), rb = b.lastJsonLine();
  ASSERT_TRUE(ra.is_object() && rb.is_object()) << a.out() << b.out();
  EXPECT_EQ(ra.value("device", -1), 0);
  EXPECT_EQ(rb.value("device", -1), 1);
  std::string ida = ra.value("id", ""), idb = rb.value("id", "");
  ASSERT_FALSE(ida.empty());
  EXPECT_NE(ida, idb);
  // The two defaults differ on purpose: if both results lacked a digest, equal defaults would pass
  // as agreement.
  EXPECT_EQ(ra.value("digest", "a"), rb.value("digest", "b")) << ra.dump() << "\n" << rb.dump();
  EXPECT_EQ(ra.value("digest", "").size(), 64u);
  // Two missing rankings would both read as null and compare equal; the size check that follows
  // rules that out.
  EXPECT_EQ(ra["ranking"], rb["ranking"]);
  EXPECT_EQ(ra["ranking"].size(), 4u) << ra.dump();
  EXPECT_TRUE(Contains(ra["ranking"], ida) && Contains(ra["ranking"], idb)) << ra.dump();
  EXPECT_TRUE(ra["left"].empty() && rb["left"].empty());
  ExpectCoinsFollowPlace(ra, ida, 4, 100);
  ExpectCoinsFollowPlace(rb, idb, 4, 100);
}

TEST_F(NetSim, AKilledDeviceIsSeenLeavingAndTheOtherFinishesTheMatch) {
  // Its seat waits for it, away, for the grace period (short here), then leaves.
  Server server(dir.path, "server", {"--rejoin-grace-seconds", "3"});
  ASSERT_NE(server.httpPort, 0) << server.log();
  Process a("parvani-sim", SimArgs(server, "4", "52", {"--device", "0", "--devices", "2"}), dir.path / "a.out",
            dir.path / "a.err");
  Process b("parvani-sim", SimArgs(server, "4", "52", {"--device", "1", "--devices", "2", "--progress"}),
            dir.path / "b.out", dir.path / "b.err");
  std::string killed;
  ASSERT_TRUE(WaitFor(
      [&] {
        std::string err = b.err();
        auto at = err.find(" turn 8\n");
        if (at == std::string::npos) return false;
        auto line = err.rfind("account ", at);
        if (line == std::string::npos) return false;
        killed = err.substr(line + 8, at - line - 8);
        return true;
      },
      60))
      << b.err();
  b.signal(SIGKILL);
  b.wait(10);
  ASSERT_EQ(a.wait(120), 0) << a.out() << a.err();
  json r = a.lastJsonLine();
  ASSERT_TRUE(r.is_object()) << a.out();
  EXPECT_FALSE(r.contains("failure")) << r.dump();
  std::string survivor = r.value("id", "");
  ASSERT_FALSE(killed.empty());
  ASSERT_NE(survivor, killed);
  EXPECT_TRUE(Contains(r["left"], killed)) << killed << " not seen leaving: " << r.dump();
  EXPECT_GT(r.value("turns", 0), 8);
  // Every seat still playing gets its place.
  for (std::string id : {survivor, std::string("_BOT1"), std::string("_BOT2")})
    EXPECT_TRUE(Contains(r["ranking"], id)) << id << ": " << r.dump();
}

// Logs in by custom ID over HTTP and reads the account's coins.
struct Record {
  // The defaults are the values of a failed read: an empty ID, a new account and -1 coins.
  // ReadRecord returns early with whatever it has filled in by then.
  std::string id;
  bool newlyCreated = true;
  int coins = -1;
};
Record ReadRecord(uint16_t port, const std::string& customId) {
  Record out;
  httplib::Client c("127.0.0.1", port);
  c.set_connection_timeout(5);
  c.set_read_timeout(5);
  // Without createAccount false, looking up an unknown ID could make the very account the test
  // wants to find.
  json login = {{"titleId", "PRVN1"}, {"customId", customId}, {"createAccount", false}};
  auto res = c.Post("/backend/loginWithCustomId", login.dump(), "application/json");
  if (!res) return out;
  json l = json::parse(res->body, nullptr, false);
  if (l.is_discarded() || !l.is_object()) return out;
  out.id = l.value("playFabId", "");
  out.newlyCreated = l.value("newlyCreated", true);
  httplib::Headers h = {{"X-Session", l.value("sessionTicket", "")}};
  auto data = c.Post("/backend/getUserData", h, json::object().dump(), "application/json");
  if (!data) return out;
  json d = json::parse(data->body, nullptr, false);
  // Coins arrive as text inside an object, as in {"Coins": {"value": "1500"}}, so each level is
  // checked before the number is read.
  if (d.is_object() && d.contains("data") && d["data"].is_object() && d["data"].contains("Coins") &&
      d["data"]["Coins"].is_object() && d["data"]["Coins"].contains("value") && d["data"]["Coins"]["value"].is_string())
    out.coins = std::stoi(d["data"]["Coins"]["value"].get<std::string>());
  return out;
}

TEST_F(NetSim, TheServerRestartedOnItsDatabaseKeepsAccountsAndCoins) {
  const std::string seed = "53", customId = "sim-53-0";  // the simulator's custom ID for device 0
  auto play = [&](const Server& server, const std::string& tag) {
    Process sim("parvani-sim", SimArgs(server, "2", seed, {"--humans", "1", "--bid", "500"}), dir.path / (tag + ".out"),
                dir.path / (tag + ".err"));
    // The lambda returns a value, and a fatal ASSERT can only be used where the function returns
    // void.
    EXPECT_EQ(sim.wait(120), 0) << sim.out() << sim.err();
    return sim.lastJsonLine();
  };
  Record before;
  json first;
  {
    Server server(dir.path, "server1");
    ASSERT_NE(server.httpPort, 0) << server.log();
    first = play(server, "sim1");
    ASSERT_TRUE(first.is_object() && first.contains("coins") && first["coins"].size() == 1) << first.dump();
    before = ReadRecord(server.httpPort, customId);
    ASSERT_FALSE(before.id.empty());
    EXPECT_FALSE(before.newlyCreated);
    ASSERT_TRUE(first["coins"].contains(before.id)) << first.dump();
    EXPECT_NE(first["coins"][before.id].get<int>(), 0) << "a bid match moves coins either way: " << first.dump();
    // The clean stop must come before the second server opens the same database file; leaving it
    // to the destructor would end the server with SIGKILL.
    ASSERT_EQ(server.stop(), 0) << server.log();
  }
  // The same folder means the same database. The tag changes only the names of the log files, so
  // the first server's logs are kept.
  Server server(dir.path, "server2");
  ASSERT_NE(server.httpPort, 0) << server.log();
  Record after = ReadRecord(server.httpPort, customId);
  EXPECT_EQ(after.id, before.id);
  EXPECT_FALSE(after.newlyCreated);
  EXPECT_EQ(after.coins, before.coins);
  // The game goes on from the kept record: the next match's change lands on the coins read back.
  json second = play(server, "sim2");
  ASSERT_TRUE(second.is_object() && second.contains("coins") && second["coins"].contains(before.id)) << second.dump();
  EXPECT_EQ(ReadRecord(server.httpPort, customId).coins, after.coins + second["coins"][before.id].get<int>());
}

}  // namespace
