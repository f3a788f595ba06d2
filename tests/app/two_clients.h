// Two parvani clients against one parvani-server, each with a profile of its own and one
// script run with --autoplay: the fixture of the tests that drive two players.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "platform/engine/memory_store.h"
#include "services/engine.h"
#include "tests/app/client_run.h"
#include "tests/netsim/process.h"

namespace apptest {

using netsim::Process;
using netsim::TempDir;

// The last `count` lines of a text.
inline std::string Tail(const std::string& text, int count) {
  size_t at = text.size();
  for (int n = 0; n <= count && at > 0; ++n) at = text.rfind('\n', at - 1);
  return at == std::string::npos || at == 0 ? text : text.substr(at + 1);
}

// True when some object of a dump shows exactly `text`.
inline bool Shows(const nlohmann::json& node, const std::string& text) {
  if (node.is_object() && node.contains("text") && node["text"] == text) return true;
  if (node.is_object() || node.is_array())
    for (auto& child : node)
      if (Shows(child, text)) return true;
  return false;
}

// True when a dump shows `text` in a visible object named `name`.
inline bool ShowsIn(const nlohmann::json& node, const std::string& name, const std::string& text) {
  if (!node.is_object() && !node.is_array()) return false;
  if (node.is_object() && node.value("name", "") == name && node.value("visible", false) && node.value("text", "") == text)
    return true;
  for (auto& c : node.is_array() ? node : node.value("children", nlohmann::json::array()))
    if (ShowsIn(c, name, text)) return true;
  if (node.is_object() && node.contains("objects"))
    for (auto& c : node["objects"])
      if (ShowsIn(c, name, text)) return true;
  return false;
}

// Script pieces of the friends tests: the guest road into the menu; a match played at the
// pace of two phones; back in the menu after it, past its one interstitial (the tests turn the
// pacing off, so that each match's end shows one however short the match).
inline const std::string kGuestLogin = "wait-scene LoginSplash 20\nclick \"Play as Guest\"\nwait-scene MenuScene 30\n";
inline const std::string kPlayAtPace = "wait-scene GameScene 60\npace 40\n";
inline const std::string kBackInMenu =
    "wait-text Results 900\nwait-scene MenuScene 60\n"
    "wait-text \"Simulated ad\" 20\nwait 3.5\nclick Close\nwait 3\nexpect-no-text \"Simulated ad\"\n";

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
    // The profile's pictures are kept apart from its data (some 20 MB a client).
    fs::remove_all(eng::ProfileDataFolder(profile), ec);
    fs::remove_all(eng::ProfileCacheFolder(profile), ec);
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
  // The private room's code once this client's script dumped it to `dump`; empty when it did
  // not within `seconds`.
  std::string roomCode(const std::string& dump, double seconds) const {
    std::string code;
    bool known = netsim::WaitFor(
        [&] {
          code = text(dump, "Code");
          return std::regex_match(code, std::regex("[0-9]{8}"));
        },
        seconds);
    return known ? code : std::string();
  }
};

// True when the dump `dump` a client wrote shows `text` in a visible object named `name`.
inline bool ShowsIn(const Client& c, const std::string& dump, const std::string& name, const std::string& text) {
  return ShowsIn(nlohmann::json::parse(ReadAll(c.file(dump)), nullptr, false), name, text);
}

// The friends road in two scripts, with the pacing of interstitials off (PARVANI_SETTINGS).
// One player makes a private room (its code in code.json), asks the other in the match to be
// friends, back in the menu sees the friend "Online" in its list (friends.json), and invites it
// from the list its next private room's free seat opens (that room not started yet).
inline std::string AskFriendThenInvite(const Client& c) {
  return kGuestLogin + "click \"Private Room\"\nclick Create\nclick Share\ndump " + c.file("code.json").string() +
         "\nclick Start\n" + kPlayAtPace +
         "wait 10\nclick Avatar\nclick \"Add friend\"\nwait-text \"Request sent\" 30\nexpect-no-text \"Friend added!\"\n"
         "click OK\nclick Close\nwait-text \"Friend added! \" 600\n" +
         kBackInMenu + "click Friends\nwait-text Online 30\ndump " + c.file("friends.json").string() +
         "\nclick Close\nclick \"Private Room\"\nclick Create\nclick Share\nclick Invite\nwait-text Online 30\nclick Invite\n";
}
// The other joins the room by `code`, accepts the request, sees the first "Online" in its list
// (friends.json) and waits for the invitation's dialog.
inline std::string AcceptFriendThenAwaitInvitation(const Client& c, const std::string& code) {
  return kGuestLogin + "click \"Private Room\"\ntype \"8-digit code\" " + code + "\nclick Join\n" + kPlayAtPace +
         "wait-text \"wants to add you as a friend\" 60\nclick Accept\nwait-text \"Friend added!\" 30\nclick OK\n" +
         kBackInMenu + "click Friends\nwait-text Online 30\ndump " + c.file("friends.json").string() +
         "\nclick Close\nwait-text \"invites you to a private room.\" 4000\n";
}
// Each one's list (friends.json) shows the other, "Online"; their names (first's, second's).
inline std::pair<std::string, std::string> ExpectFriendsOnline(const Client& a, const Client& b) {
  const std::string nameA = a.text("friends.json", "PlayerName"), nameB = b.text("friends.json", "PlayerName");
  EXPECT_FALSE(nameA.empty());
  EXPECT_NE(nameA, nameB);
  EXPECT_TRUE(ShowsIn(a, "friends.json", "FriendName", nameB));
  EXPECT_TRUE(ShowsIn(a, "friends.json", "Status", "Online"));
  EXPECT_TRUE(ShowsIn(b, "friends.json", "FriendName", nameA));
  EXPECT_TRUE(ShowsIn(b, "friends.json", "Status", "Online"));
  return {nameA, nameB};
}

// The guest road into the menu, one kind of table, and back to the menu after the match. The
// search runs in real time as a player's would: a room's master waits 5 seconds of its own game
// time for a second player before it takes a bot, and two clients started together on a busy
// machine reach the menu much further apart than the quarter of a second that leaves at the
// fast pace the match is then played at. The wait for the results counts this device's own game
// time, which also runs while it waits for a slower one: a match of some 500 seconds may take a
// device that is ahead twice as long.
inline std::string Script(const Client& c, const std::string& table, const std::string& atStart = "") {
  return "wait-scene LoginSplash 20\nclick \"Play as Guest\"\nwait-scene MenuScene 30\nwait-text \"5 000\"\npace 1\n" + table +
         "wait-scene GameScene 60\ndump " + c.file("game.json").string() + "\n" + atStart +
         "pace 40\nwait-text Results 2400\nwait-scene MenuScene 60\nwait 1\ndump " + c.file("menu.json").string() + "\n";
}

class TwoClients : public ::testing::Test {
 public:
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
  static void ExpectPaid(const Client& a, const Client& b) {
    auto name = [](const Client& c) { return c.text("menu.json", "PlayerName"); };
    auto game = [](const Client& c) { return nlohmann::json::parse(apptest::ReadAll(c.file("game.json")), nullptr, false); };
    ASSERT_FALSE(name(a).empty() || name(b).empty()) << a.output() << b.output();
    EXPECT_TRUE(Shows(game(a), name(b)) && Shows(game(b), name(a)))
        << name(a) << " and " << name(b) << " did not meet\n" << a.output() << b.output();
    int ca = CoinsIn(a.text("menu.json", "CoinsText")), cb = CoinsIn(b.text("menu.json", "CoinsText"));
    EXPECT_EQ(std::min(ca, cb), 4500) << a.output() << b.output();
    EXPECT_EQ(std::max(ca, cb), 5500);
  }

 protected:
  TempDir dir;
};

}  // namespace apptest
