// Two parvani clients against one parvani-server, driven by scripts as two players would: they
// meet by matchmaking or by a private room's code, play to the end and are paid; a server that
// dies mid-match brings both back through the login scene once it is up again.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <random>
#include <regex>

#include "platform/engine/memory_store.h"
#include "services/engine.h"
#include "tests/app/client_run.h"
#include "tests/netsim/process.h"

namespace {

using netsim::Process;
using netsim::TempDir;
namespace fs = std::filesystem;

// The last `count` lines of a text.
std::string Tail(const std::string& text, int count) {
  size_t at = text.size();
  for (int n = 0; n <= count && at > 0; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

// True when some object of a dump shows exactly `text`.
bool Shows(const nlohmann::json& node, const std::string& text) {
  if (node.is_object() && node.contains("text") && node["text"] == text) return true;
  if (node.is_object() || node.is_array())
    for (auto& child : node)
      if (Shows(child, text)) return true;
  return false;
}

// A client with a profile of its own (its folder goes at the end), running one script; its
// debug log goes beside it and, when the test fails, into the build's testing folder.
struct Client {
  std::string profile;
  fs::path dir;
  std::unique_ptr<Process> process;

  Client(const fs::path& d, const std::string& tag) : profile("roomstest-" + std::to_string(::getpid()) + "-" + tag), dir(d) {}
  ~Client() {
    process.reset();
    std::error_code ec;
    if (::testing::Test::HasFailure()) {
      auto kept = fs::path(PARVANI_BINARY_DIR) / "Testing" / "Temporary" / (profile + ".log");
      fs::create_directories(kept.parent_path(), ec);
      fs::copy_file(file("log.txt"), kept, fs::copy_options::overwrite_existing, ec);
      std::printf("the log of %s: %s\n", profile.c_str(), kept.c_str());
    }
    fs::remove_all(eng::ProfileDataFolder(profile), ec);
  }
  fs::path file(const std::string& name) const { return dir / (profile + "-" + name); }
  void run(const std::string& server, const std::string& script) {
    std::ofstream(file("script.txt")) << script;
    process = std::make_unique<Process>(
        "parvani",
        std::vector<std::string>{"--server", server, "--profile", profile, "--script", file("script.txt").string(), "--autoplay",
                                 "--log", file("log.txt").string()},
        file("out.txt"), file("err.txt"));
  }
  int wait(double seconds) { return process->wait(seconds); }
  std::string output() const {
    return process->out() + process->err() + "\nthe end of " + profile + "'s log:\n" + Tail(netsim::ReadFile(file("log.txt")), 40);
  }
  std::string text(const std::string& dump, const std::string& name) const { return apptest::TextOf(file(dump), name); }
};

// The guest road into the menu, one kind of table, and back to the menu after the match. The
// search runs in real time as a player's would: a room's master waits 5 seconds of its own game
// time for a second player before it takes a bot, and two clients started together on a busy
// machine reach the menu much further apart than the quarter of a second that leaves at the
// fast pace the match is then played at.
std::string Script(const Client& c, const std::string& table) {
  return "wait-scene LoginSplash 20\nclick \"Play as Guest\"\nwait-scene MenuScene 30\nwait-text 5000\npace 1\n" + table +
         "wait-scene GameScene 60\ndump " + c.file("game.json").string() +
         "\npace 40\nwait-text Results 900\nwait-scene MenuScene 60\nwait 1\ndump " + c.file("menu.json").string() + "\n";
}

class TwoClients : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(apptest::ClientHome::Program()) || !netsim::ProgramsBuilt())
      GTEST_SKIP() << "parvani and parvani-server must be built";
    ASSERT_FALSE(dir.path.empty());
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    unsetenv("DISPLAY");
  }
  // Both start at 5000 coins and bid 500: they played each other (not bots), one wins the 1000
  // of a two-seat match, one loses.
  void ExpectPaid(const Client& a, const Client& b) {
    auto name = [](const Client& c) { return c.text("menu.json", "PlayerName"); };
    auto game = [](const Client& c) { return nlohmann::json::parse(apptest::ReadAll(c.file("game.json")), nullptr, false); };
    ASSERT_FALSE(name(a).empty() || name(b).empty()) << a.output() << b.output();
    EXPECT_TRUE(Shows(game(a), name(b)) && Shows(game(b), name(a)))
        << name(a) << " and " << name(b) << " did not meet\n" << a.output() << b.output();
    int ca = std::atoi(a.text("menu.json", "CoinsText").c_str()), cb = std::atoi(b.text("menu.json", "CoinsText").c_str());
    EXPECT_EQ(std::min(ca, cb), 4500) << a.output() << b.output();
    EXPECT_EQ(std::max(ca, cb), 5500);
  }
  TempDir dir;
};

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

TEST_F(TwoClients, MeetInAPrivateRoomByItsCode) {
  netsim::Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  Client a(dir.path, "a"), b(dir.path, "b");
  // The owner makes the room, shares its code once it is known ("Share" waits for it), and starts
  // once the friend is in.
  a.run(server.address(), Script(a, "click \"Private Room\"\nclick Create\nclick Share\ndump " +
                                                           a.file("code.json").string() + "\nclick Start\n"));
  std::string code;
  ASSERT_TRUE(netsim::WaitFor(
      [&] {
        code = a.text("code.json", "Code");
        return std::regex_match(code, std::regex("[0-9]{8}"));
      },
      60))
      << a.output();
  b.run(server.address(), Script(b, "click \"Private Room\"\ntype \"8-digit code\" " + code + "\nclick Join\n"));
  ASSERT_EQ(a.wait(240), 0) << a.output();
  ASSERT_EQ(b.wait(60), 0) << b.output();
  ExpectPaid(a, b);
}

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

// parvani-server on the given ports (0: free ones) with its database in `dir`.
std::unique_ptr<Process> StartServer(const fs::path& dir, const std::string& tag, const std::vector<std::string>& ports) {
  std::vector<std::string> args = {"--realtime-port", ports[0], "--chat-port", ports[1], "--http-port", ports[2],
                                   "--database", (dir / "parvani.db").string(), "--token-secret",
                                   "rooms-test-secret-0123456789abcdef", "--peer-timeout-ms", "1000", "--log-level", "warn"};
  return std::make_unique<Process>("parvani-server", args, dir / (tag + ".out"), dir / (tag + ".err"));
}

TEST_F(TwoClients, AServerThatDiesMidMatchBringsBothBackThroughTheLoginOnceItIsUp) {
  auto first = StartServer(dir.path, "first", PortsToComeBackTo());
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
  Client a(dir.path, "a"), b(dir.path, "b");
  for (auto* c : {&a, &b})
    c->run(address, "wait-scene LoginSplash 20\nclick \"Play as Guest\"\nwait-scene MenuScene 30\nwait-text 5000\ndump " +
                        c->file("before.json").string() +
                        "\npace 1\nclick \"2 Players\"\nclick Play\nwait-scene GameScene 60\ndump " + c->file("ingame.json").string() +
                        "\nwait-text \"Connection lost\" 90\ndump " + c->file("lost.json").string() +
                        "\nwait-scene MenuScene 120\nwait-text 4500 30\ndump " + c->file("menu.json").string() + "\n");
  ASSERT_TRUE(netsim::WaitFor([&] { return fs::exists(a.file("ingame.json")) && fs::exists(b.file("ingame.json")); }, 60))
      << a.output() << b.output();
  // The two play each other, not bots.
  auto shows = [](const Client& c, const Client& other) {
    return Shows(nlohmann::json::parse(apptest::ReadAll(c.file("ingame.json")), nullptr, false), other.text("before.json", "PlayerName"));
  };
  EXPECT_TRUE(shows(a, b) && shows(b, a)) << a.output() << b.output();
  first->signal(SIGKILL);
  first->wait(5);
  ASSERT_TRUE(netsim::WaitFor([&] { return fs::exists(a.file("lost.json")) && fs::exists(b.file("lost.json")); }, 90))
      << a.output() << b.output();
  auto second = StartServer(dir.path, "second", {std::to_string(realtime), std::to_string(chat), std::to_string(http)});
  ASSERT_EQ(a.wait(150), 0) << a.output() << "\nthe second server:\n" << second->out() << second->err();
  ASSERT_EQ(b.wait(30), 0) << b.output();
  // The same players, whose bid went with the lost match.
  for (auto* c : {&a, &b}) {
    EXPECT_EQ(c->text("menu.json", "PlayerName"), c->text("before.json", "PlayerName"));
    EXPECT_EQ(c->text("menu.json", "CoinsText"), "4500");
  }
}

}  // namespace
