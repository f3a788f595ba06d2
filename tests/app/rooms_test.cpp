// Two parvani clients against one parvani-server, driven by scripts as two players would: they
// meet by matchmaking or by a private room's code, play to the end and are paid; a server that
// dies mid-match brings both back into the match once it is up again (or, past the grace, to
// the menu with their bids); a client killed mid-match is back in it when it starts again.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "tests/app/two_clients.h"

namespace {

using apptest::Client;
using apptest::Script;
using apptest::Shows;
using apptest::TwoClients;
using netsim::Process;
using netsim::TempDir;
namespace fs = std::filesystem;

// Screenshots to look at, kept in the build's testing folder.
std::string Kept(const std::string& name) {
  auto dir = fs::path(PARVANI_BINARY_DIR) / "Testing" / "Temporary";
  fs::create_directories(dir);
  return (dir / name).string();
}


TEST_F(TwoClients, MeetByMatchmakingPlayAndArePaid) {
  netsim::Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  Client a(dir.path, "a"), b(dir.path, "b");
  const std::string table = "click \"2 Players\"\nclick Classic\nclick Play\n";
  a.run(server.address(), Script(a, table));
  b.run(server.address(), Script(b, table));
  ASSERT_EQ(a.wait(240), 0) << a.output();
  ASSERT_EQ(b.wait(60), 0) << b.output();
  ExpectPaid(a, b);
}

// The owner makes a private room, shares its code once it is known ("Share" waits for it), and
// starts once the friend is in; `ownerAtStart` runs on the owner's side as the match begins.
void PlayInAPrivateRoom(netsim::TempDir& dir, const std::string& ownerAtStart) {
  netsim::Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  Client a(dir.path, "a"), b(dir.path, "b");
  a.run(server.address(), Script(a, "click \"Private Room\"\nclick Create\nclick Share\ndump " +
                                        a.file("code.json").string() + "\nclick Start\n", ownerAtStart));
  const std::string code = a.roomCode("code.json", 60);
  ASSERT_FALSE(code.empty()) << a.output();
  b.run(server.address(), Script(b, "click \"Private Room\"\ntype \"8-digit code\" " + code + "\nclick Join\n"));
  ASSERT_EQ(a.wait(240), 0) << a.output();
  ASSERT_EQ(b.wait(60), 0) << b.output();
  TwoClients::ExpectPaid(a, b);
}

TEST_F(TwoClients, MeetInAPrivateRoomByItsCode) { PlayInAPrivateRoom(dir, ""); }

// The owner's device plays the first 10 seconds of the match in real time while the friend's
// runs 40 times faster: the friend's turns reach the owner long before the owner's device gets
// to them, and the friend's device spends some 400 seconds of its own clock waiting. The match
// is still played to its end and both are paid.
TEST_F(TwoClients, APrivateMatchWhereOneDeviceRunsBehindAtFirst) { PlayInAPrivateRoom(dir, "wait 10\n"); }

// Three free ports for a server that must come back on the same ones, below the range the system
// hands out to sockets that ask for any port: after the first server dies, the many tests and
// clients on a busy machine must not be given one of its ports before the second one binds it.
std::vector<std::string> PortsToComeBackTo() {
  auto bindable = [](int type, uint16_t port) {
    int s = ::socket(AF_INET, type, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(port);
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = s >= 0 && ::bind(s, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
    if (s >= 0) ::close(s);
    return ok;
  };
  std::mt19937 random(std::random_device{}());
  for (int tries = 0; tries < 100; ++tries) {
    uint16_t base = uint16_t(20000 + random() % 12000);
    if (bindable(SOCK_DGRAM, base) && bindable(SOCK_DGRAM, base + 1) && bindable(SOCK_STREAM, base + 2))
      return {std::to_string(base), std::to_string(base + 1), std::to_string(base + 2)};
  }
  return {"0", "0", "0"};
}

// parvani-server on the given ports (0: free ones) with its database in `dir`, and `more` settings.
std::unique_ptr<Process> StartServer(const fs::path& dir, const std::string& tag, const std::vector<std::string>& ports,
                                     const std::vector<std::string>& more = {}) {
  std::vector<std::string> args = {"--realtime-port", ports[0], "--chat-port", ports[1], "--http-port", ports[2],
                                   "--database", (dir / "parvani.db").string(), "--token-secret",
                                   "rooms-test-secret-0123456789abcdef", "--peer-timeout-ms", "1000", "--log-level", "warn"};
  args.insert(args.end(), more.begin(), more.end());
  return std::make_unique<Process>("parvani-server", args, dir / (tag + ".out"), dir / (tag + ".err"));
}

// Two clients in a match for a few seconds; the server is killed and, after `away` seconds,
// started again on the same ports and database. Meanwhile both keep the match screen with
// "Reconnecting..." over it. `after` is the rest of both scripts.
void KillTheServerMidMatch(const fs::path& dir, double away, const std::vector<std::string>& settings, Client& a, Client& b,
                           const std::function<std::string(const Client&)>& after) {
  auto first = StartServer(dir, "first", PortsToComeBackTo(), settings);
  unsigned realtime = 0, chat = 0, http = 0;
  ASSERT_TRUE(netsim::WaitFor(
      [&] {
        auto text = first->out();
        auto at = text.find("parvani-server ports:");
        return at != std::string::npos &&
               std::sscanf(text.c_str() + at, "parvani-server ports: realtime=%u chat=%u http=%u", &realtime, &chat, &http) == 3;
      },
      10))
      << first->out() << first->err();
  const std::string address = "127.0.0.1:" + std::to_string(http);
  for (auto* c : {&a, &b})
    c->run(address, "wait-scene LoginSplash 20\nclick \"Play as Guest\"\nwait-scene MenuScene 30\nwait-text \"5 000\"\ndump " +
                        c->file("before.json").string() + "\npace 1\nclick \"2 Players\"\nclick Play\nwait-scene GameScene 60\ndump " +
                        c->file("game.json").string() + "\nwait 6\ndump " + c->file("ingame.json").string() +
                        "\nwait-text \"Reconnecting...\" 90\nshot " + (c == &a ? Kept("rejoin-reconnecting.png") : c->file("lost.png").string()) +
                        "\ndump " + c->file("lost.json").string() + "\n" + after(*c));
  ASSERT_TRUE(netsim::WaitFor([&] { return fs::exists(a.file("ingame.json")) && fs::exists(b.file("ingame.json")); }, 90))
      << a.output() << b.output();
  // The two play each other, not bots.
  auto shows = [](const Client& c, const Client& other) {
    return Shows(nlohmann::json::parse(apptest::ReadAll(c.file("game.json")), nullptr, false), other.text("before.json", "PlayerName"));
  };
  EXPECT_TRUE(shows(a, b) && shows(b, a)) << a.output() << b.output();
  first->signal(SIGKILL);
  first->wait(5);
  ASSERT_TRUE(netsim::WaitFor([&] { return fs::exists(a.file("lost.json")) && fs::exists(b.file("lost.json")); }, 90))
      << a.output() << b.output();
  std::this_thread::sleep_for(std::chrono::duration<double>(away));
  auto second = StartServer(dir, "second", {std::to_string(realtime), std::to_string(chat), std::to_string(http)}, settings);
  ASSERT_EQ(a.wait(600), 0) << a.output() << "\nthe second server:\n" << second->out() << second->err();
  ASSERT_EQ(b.wait(60), 0) << b.output();
}

// Back within the grace period: the server takes the match up again, both clients are back in
// it and play it to its end, and the winner is paid.
TEST_F(TwoClients, AServerThatDiesMidMatchBringsBothBackIntoItOnceItIsUp) {
  Client a(dir.path, "a"), b(dir.path, "b");
  KillTheServerMidMatch(dir.path, 0, {}, a, b, [](const Client& c) {
    return "pace 40\nwait-text Results 2400\nwait-scene MenuScene 60\nwait 1\ndump " + c.file("menu.json").string() + "\n";
  });
  if (HasFatalFailure()) return;
  ExpectPaid(a, b);
}

// Back after the grace period: both clients go through the login to the menu with the same
// accounts and every coin (the bids of the lost match come back).
TEST_F(TwoClients, AServerThatStaysAwayPastTheGraceSendsBothToTheMenuWithTheirBids) {
  Client a(dir.path, "a"), b(dir.path, "b");
  KillTheServerMidMatch(dir.path, 5, {"--rejoin-grace-seconds", "3"}, a, b, [](const Client& c) {
    return "wait-scene MenuScene 120\nwait-text \"5 000\" 30\ndump " + c.file("menu.json").string() + "\n";
  });
  if (HasFatalFailure()) return;
  for (auto* c : {&a, &b}) {
    EXPECT_EQ(c->text("menu.json", "PlayerName"), c->text("before.json", "PlayerName"));
    EXPECT_EQ(c->text("menu.json", "CoinsText"), "5 000");
  }
}

}  // namespace

namespace {

// One player's device is ended mid-match and started again with the same profile: the login
// scene logs it in, the service still holds its seat, and it is back in the same match (its
// board rebuilt) at once; the other saw "reconnecting..." on that seat meanwhile. Both play the
// match to its end and are paid.
TEST_F(TwoClients, AClientKilledMidMatchIsBackInTheSameMatchAndPlaysItToTheEnd) {
  netsim::Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  Client a(dir.path, "a"), b(dir.path, "b");
  const std::string table = "click \"2 Players\"\nclick Classic\nclick Play\n";
  a.run(server.address(), Script(a, table, "pace 1\nwait-text \"reconnecting...\" 120\nshot " + Kept("rejoin-seat-away.png") +
                                               "\ndump " + a.file("away.json").string() + "\n"));
  b.run(server.address(), Script(b, table, "wait 8\ndump " + b.file("ingame.json").string() + "\n"));
  ASSERT_TRUE(netsim::WaitFor([&] { return fs::exists(b.file("ingame.json")); }, 120)) << b.output();
  b.process->signal(SIGKILL);
  b.wait(5);
  ASSERT_TRUE(netsim::WaitFor([&] { return fs::exists(a.file("away.json")); }, 60)) << a.output();
  // The same profile again: straight from the login scene back into the match.
  Client again(dir.path, "b");
  again.run(server.address(), "wait-scene GameScene 10\nwait 1\nshot " + Kept("rejoin-back.png") + "\ndump " +
                                  again.file("back.json").string() + "\npace 40\nwait-text Results 2400\nwait-scene MenuScene 60\nwait 1\ndump " +
                                  again.file("menu.json").string() + "\n");
  ASSERT_EQ(again.wait(300), 0) << again.output();
  ASSERT_EQ(a.wait(120), 0) << a.output();
  EXPECT_TRUE(apptest::ShowsIn(a, "away.json", "Text", "reconnecting..."));
  // The rebuilt match shows the other player; neither lost a bid to the drop.
  EXPECT_TRUE(Shows(nlohmann::json::parse(apptest::ReadAll(again.file("back.json")), nullptr, false), a.text("menu.json", "PlayerName")))
      << again.output();
  ExpectPaid(a, again);
}

}  // namespace
