// Two parvani clients that become friends in a match (a friend request, which the asker hears
// of only once it is accepted), see each other "Online" in the friends list, meet again by an
// invitation from it and play that private match to the end; a removed friend is still gone
// after the client starts again.

#include "tests/app/two_clients.h"

namespace {

using apptest::Client;
using apptest::TwoClients;
namespace fs = std::filesystem;

const std::string kLogin = "wait-scene LoginSplash 20\nclick \"Play as Guest\"\nwait-scene MenuScene 30\n";
// Both clients run the match at the same pace, as two phones do.
const std::string kPlay = "wait-scene GameScene 60\npace 40\n";
// Back in the menu after a match: one interstitial (the pacing is off for this test, so that
// each match's end shows one however short the match).
const std::string kBackInMenu =
    "wait-text Results 900\nwait-scene MenuScene 60\n"
    "wait-text \"Simulated ad\" 20\nwait 3.5\nclick Close\nwait 3\nexpect-no-text \"Simulated ad\"\n";
// The menu's friends entry opens the list, without an interstitial.
const std::string kFriends = "click Friends\n";

// Whether a dump shows `text` in a visible object named `name`.
bool Shows(const nlohmann::json& node, const std::string& name, const std::string& text) {
  if (!node.is_object() && !node.is_array()) return false;
  if (node.is_object() && node.value("name", "") == name && node.value("visible", false) && node.value("text", "") == text)
    return true;
  for (auto& c : node.is_array() ? node : node.value("children", nlohmann::json::array()))
    if (Shows(c, name, text)) return true;
  if (node.is_object() && node.contains("objects"))
    for (auto& c : node["objects"])
      if (Shows(c, name, text)) return true;
  return false;
}

bool Shows(const Client& c, const std::string& dump, const std::string& name, const std::string& text) {
  return Shows(nlohmann::json::parse(apptest::ReadAll(c.file(dump)), nullptr, false), name, text);
}

TEST_F(TwoClients, FriendsFromAMatchInviteEachOtherAndARemovedFriendStaysRemoved) {
  netsim::Server server(dir.path, "server");
  ASSERT_NE(server.httpPort, 0) << server.log();
  const auto settings = dir.path / "settings.json";
  std::ofstream(settings) << R"({"InterstitialMinSeconds": 0})";
  setenv("PARVANI_SETTINGS", settings.c_str(), 1);
  Client a(dir.path, "a"), b(dir.path, "b");
  // A makes a private room, and in the match asks B to be friends; later A invites B from the
  // friends list the waiting screen's free seat opens, and at the end removes B.
  a.run(server.address(),
        kLogin + "click \"Private Room\"\nclick Create\nclick Share\ndump " + a.file("code.json").string() +
            "\nclick Start\n" + kPlay +
            "wait 10\nclick Avatar\nclick \"Add friend\"\nwait-text \"Request sent\" 30\nexpect-no-text \"Friend added!\"\nclick OK\nclick Close\n"
            "wait-text \"Friend added! \" 600\n" +
            kBackInMenu + kFriends + "wait-text Online 30\ndump " + a.file("friends.json").string() +
            "\nclick Close\nclick \"Private Room\"\nclick Create\nclick Share\nclick Invite\nwait-text Online 30\n"
            "click Invite\nclick Start\n" +
            kPlay + kBackInMenu + kFriends + "click Remove\nwait-text \"from your friends?\" 10\nclick Remove\nwait 2\ndump " +
            a.file("removed.json").string() + "\n");
  const std::string code = a.roomCode("code.json", 60);
  ASSERT_FALSE(code.empty()) << a.output();
  b.run(server.address(), kLogin + "click \"Private Room\"\ntype \"8-digit code\" " + code + "\nclick Join\n" + kPlay +
                              "wait-text \"wants to add you as a friend\" 60\nclick Accept\nwait-text \"Friend added!\" 30\n"
                              "click OK\n" +
                              kBackInMenu + kFriends + "wait-text Online 30\ndump " + b.file("friends.json").string() +
                              "\nclick Close\nwait-text \"invites you to a private room.\" 4000\nclick Accept\n" + kPlay +
                              kBackInMenu + "dump " + b.file("menu.json").string() + "\n");
  ASSERT_EQ(a.wait(300), 0) << a.output() << b.output();
  ASSERT_EQ(b.wait(60), 0) << b.output();

  const std::string nameA = a.text("friends.json", "PlayerName"), nameB = b.text("friends.json", "PlayerName");
  ASSERT_FALSE(nameA.empty());
  ASSERT_NE(nameA, nameB);
  EXPECT_TRUE(Shows(a, "friends.json", "FriendName", nameB));
  EXPECT_TRUE(Shows(a, "friends.json", "Status", "Online"));
  EXPECT_TRUE(Shows(b, "friends.json", "FriendName", nameA));
  EXPECT_TRUE(Shows(b, "friends.json", "Status", "Online"));
  // Two matches of 500 each, both paid: each has lost or won both or one of each, and the
  // coins only moved between the two.
  const int coinsA = apptest::CoinsIn(a.text("removed.json", "CoinsText"));
  const int coinsB = apptest::CoinsIn(b.text("menu.json", "CoinsText"));
  for (int coins : {coinsA, coinsB}) EXPECT_TRUE(coins == 4000 || coins == 5000 || coins == 6000) << coins;
  EXPECT_EQ(coinsA + coinsB, 10000) << coinsA << " + " << coinsB;
  EXPECT_FALSE(Shows(a, "removed.json", "FriendName", nameB));

  // A starts again on its stored login: B is no longer a friend.
  a.run(server.address(), "wait-scene MenuScene 30\nwait 3\n" + kFriends + "wait-text \"No friends yet\" 30\ndump " +
                              a.file("again.json").string() + "\n");
  ASSERT_EQ(a.wait(60), 0) << a.output();
  EXPECT_FALSE(Shows(a, "again.json", "FriendName", nameB));
}

}  // namespace
